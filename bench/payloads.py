"""Payloads that compress about as program files do, shared by the package benchmarks."""
import random

MIB = 1 << 20


def program_like(rng, length):
    """Runs of tokens drawn from a vocabulary of 1,024, with 16 bytes of noise in place of every
    eighth token: deflate at level 9 takes it to about 42 %, as it does program files."""
    vocabulary = [rng.randbytes(rng.randint(4, 24)) for _ in range(1024)]
    pieces, size = [], 0
    while size < length:
        tokens = rng.choices(vocabulary, k=64000)
        noise = rng.randbytes(16 * 8000)
        for i in range(8000):
            tokens[i * 8] = noise[i * 16:i * 16 + 16]
        piece = b"".join(tokens)
        pieces.append(piece)
        size += len(piece)
    return b"".join(pieces)[:length]


def write_program_like(path, mib, seed):
    data = program_like(random.Random(seed), mib * MIB)
    with open(path, "wb") as f:
        f.write(data)
    return data
