/*
 * Splits the setup engine's command line and applies its switches in two passes. SplitSpans is the
 * shared tokenizer behind both SplitCommandLine and the password masking for the log. Each pass
 * matches normalised switches case-insensitively against its own table of rules and calls the
 * rule's action with the state and, for value-taking switches, the next argument. The first pass
 * returns the arguments it did not consume for the second pass to see; the second pass logs
 * unknown switches.
 */
#include "engine/command_line.h"

#include <cstdlib>
#include <strings.h>

namespace vrq {
namespace {

struct Span { size_t begin, end; };

// Blanks, control bytes and DEL delimit; bytes of 0x80 and above count as printing.
bool IsPrinting(unsigned char c) { return c > 0x20 && c != 0x7F; }

// Argument spans within the text (quotes excluded).
std::vector<Span> SplitSpans(const std::string& text, bool (*is_lead_byte)(unsigned char)) {
  enum class State { kBetween, kQuoted, kWord } state = State::kBetween;
  std::vector<Span> spans;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // A double-byte character is printing as a whole; its trail byte is never a delimiter.
    const bool lead = is_lead_byte && is_lead_byte(c) && i + 1 < text.size();
    switch (state) {
      case State::kBetween:
        if (lead || IsPrinting(c)) {
          // A quote opens a quoted argument only at the start of an argument; a quote inside a
          // word stays part of it.
          if (c == '"' && !lead) {
            state = State::kQuoted;
            start = i + 1;
          } else {
            state = State::kWord;
            start = i;
          }
        }
        break;
      case State::kQuoted:
        if (c == '"' && !lead) {
          // The span excludes both quotes, and the next byte starts a new argument; e.g. "a b"c
          // splits into a b and c.
          spans.push_back({start, i});
          state = State::kBetween;
        }
        break;
      case State::kWord:
        if (!lead && !IsPrinting(c)) {
          spans.push_back({start, i});
          state = State::kBetween;
        }
        break;
    }
    // Skips the trail byte so that a trail byte equal to a quote or a blank is never tested.
    if (lead) ++i;
  }
  // An unterminated quote or a final word runs to the end of the text; e.g. /x "abc gives /x and
  // abc.
  if (state != State::kBetween) spans.push_back({start, text.size()});
  return spans;
}

bool SameSwitch(const std::string& normalised, const char* name) {
  // Matching ignores case, so /SILENT and -Silent both match "/silent".
  return strcasecmp(normalised.c_str(), name) == 0;
}

// One pass's view of the run: the state, the path expander and the current value.
struct PassContext {
  // References into the caller's state and value; a context is only valid during the call to
  // apply.
  SGW32P& state;
  const PathExpander* expand_path;
  const std::string& value;
};

using SwitchAction = void (*)(const PassContext&);

struct SwitchRule {
  const char* name;
  bool takes_value;
  SwitchAction apply;
};

void InetUnlessSfx(SGW32P& s) {
  // A source of sfx chosen earlier on the line is kept; any other source becomes internet.
  if (s.DldSrc != kDldSrcSfx) s.SetDownloadSource(kDldSrcInet);
}

void AskForPartOnly(SGW32P& s, int part_bit) {
  // Clearing first makes the last of several part switches win, e.g. "/updatevps /updatenews" asks
  // for news only.
  s.m_partsWanted.ClearAll();
  s.m_partsWanted.Set(part_bit);  // bits outside the set are dropped
}

// First pass, in the order in which the switches are tested.
const SwitchRule kFirstPass[] = {
    {"/sfxstorage", true, [](const PassContext& c) {
       // expand_path is dereferenced here; the first pass always passes a non-null expander.
       c.state.m_strStorageFolder = (*c.expand_path)(c.value);
       InetUnlessSfx(c.state);
     }},
    {"/sfx", false, [](const PassContext& c) { c.state.SetDownloadSource(kDldSrcSfx); }},
    {"/srcpath", true, [](const PassContext& c) { c.state.m_strSourcePath = c.value; }},
    {"/hwnd", true, [](const PassContext& c) {
       // Non-numeric text gives 0; the 64-bit parse is truncated to 32 bits.
       c.state.m_hwndParent = static_cast<uint32_t>(std::strtoll(c.value.c_str(), nullptr, 10));
     }},
    {"/forceinstall", false, [](const PassContext& c) { c.state.SetOperation(INST_OP_INSTALL); }},
    {"/checkupdate", false, [](const PassContext& c) {
       InetUnlessSfx(c.state);
       c.state.SetOperation(INST_OP_CHECK_UPDATE);
     }},
    {"/checkpushreq", true, [](const PassContext& c) {
       c.state.m_strPushRequest = c.value;
       c.state.SetOperation(INST_OP_CHECKPUSHREQ);
       // A push-request check always runs very silently and without a log, whatever UI switches
       // follow.
       c.state.m_nUiMode = kUiVerySilent;
       c.state.m_bNoLog = true;
     }},
    {"/setproxy", false, [](const PassContext& c) {
       c.state.SetOperation(INST_OP_PROXYDLG);
       c.state.m_bNoLog = true;
     }},
    {"/setvrqpxy", false, [](const PassContext& c) {
       c.state.SetOperation(INST_OP_VRQPXYDLG);
       c.state.m_bNoLog = true;
     }},
    {"/getvpus", false, [](const PassContext& c) {
       c.state.SetOperation(INST_OP_GETVPUS);
       c.state.m_bNoLog = true;
     }},
    {"/stopstat", false, [](const PassContext& c) {
       c.state.SetOperation(INST_OP_STOPSTAT);
       c.state.m_bNoLog = true;
     }},
    {"/showsummary", false, [](const PassContext& c) {
       c.state.SetOperation(INST_OP_SHOWSUMMARY);
       c.state.m_bNoLog = true;
     }},
    {"/update", false, [](const PassContext& c) {
       InetUnlessSfx(c.state);
       c.state.SetOperation(INST_OP_UPDATE);
     }},
    {"/updatesetiface", false, [](const PassContext& c) {
       c.state.SetOperation(INST_OP_UPDATESETIFACE);
       c.state.m_bNoLog = true;
     }},
    {"/updatevps", false, [](const PassContext& c) { AskForPartOnly(c.state, kPartBitVps); }},
    {"/updatenpd", false, [](const PassContext& c) { AskForPartOnly(c.state, kPartBitNpd); }},
    {"/updatenews", false, [](const PassContext& c) { AskForPartOnly(c.state, kPartBitNews); }},
    {"/downloadpkgs", false, [](const PassContext& c) {
       c.state.SetDownloadSource(kDldSrcInet);
       c.state.SetOperation(INST_OP_UPDATE_GET_PACKAGES);
     }},
    {"/repair", false, [](const PassContext& c) {
       c.state.SetDownloadSource(kDldSrcSfx);
       c.state.SetOperation(INST_OP_REPAIR);
     }},
    {"/refresh", false,
     [](const PassContext& c) { c.state.SetOperation(INST_OP_UPDATE_INSTALL_PACKAGES); }},
    {"/change", false, [](const PassContext& c) {
       c.state.m_bConfirmQuit = false;
       c.state.SetOperation(INST_OP_CHANGE);
     }},
    {"/v", false, [](const PassContext& c) {
       c.state.SetOperation(INST_OP_VERSION);
       c.state.m_bNoLog = true;
     }},
    {"/version", false, [](const PassContext& c) {
       c.state.SetOperation(INST_OP_VERSION);
       c.state.m_bNoLog = true;
     }},
    {"/tray", false, [](const PassContext& c) { c.state.m_bTrayIcon = true; }},
    {"/uninstall", false, [](const PassContext& c) { c.state.SetOperation(INST_OP_UNINSTALL); }},
    {"/installnpd", false,
     [](const PassContext& c) { c.state.SetOperation(INST_OP_NP_INSTALLDB); }},
    {"/oem", true, [](const PassContext& c) { c.state.m_strOemId = c.value; }},
    {"/oembundle", true, [](const PassContext& c) { c.state.m_strOemBundle = c.value; }},
};

constexpr int kUninstallTitleString = 3601;

const SwitchRule kSecondPass[] = {
    {"/uninstwiz", false, [](const PassContext& c) {
       // The offered operations are replaced, not added to.
       c.state.m_offeredOps.ClearAll();
       for (int op : {INST_OP_UNINSTALL, INST_OP_UPDATE, INST_OP_REPAIR, INST_OP_CHANGE})
         c.state.m_offeredOps.Set(op);
       c.state.m_nWizardTitleString = kUninstallTitleString;
     }},
    {"/gui", false, [](const PassContext& c) { c.state.m_nUiMode = kUiWizard; }},
    {"/progress", false, [](const PassContext& c) {
       // Order matters: "/silent /progress" gives progress-only, while "/progress /silent" ends
       // silent.
       if (c.state.m_nUiMode == kUiSilent) c.state.m_nUiMode = kUiProgressOnly;
     }},
    {"/silent", false, [](const PassContext& c) {
       // Very silent is never weakened to silent.
       if (c.state.m_nUiMode != kUiVerySilent) c.state.m_nUiMode = kUiSilent;
       c.state.m_bRebootAllowed = false;
     }},
    {"/verysilent", false, [](const PassContext& c) {
       c.state.m_nUiMode = kUiVerySilent;
       c.state.m_bRebootAllowed = false;
     }},
    {"/overwrite", false, [](const PassContext& c) { c.state.m_bOverwrite = true; }},
    {"/noreboot", false, [](const PassContext& c) { c.state.m_bRebootAllowed = false; }},
    {"/lang", true, [](const PassContext& c) { c.state.SetLanguage(LanguageFromCode(c.value)); }},
    {"/destpath", true, [](const PassContext& c) { c.state.m_strProgramFolder = c.value; }},
    {"/savelog", true, [](const PassContext& c) { c.state.m_strSaveLogPath = c.value; }},
    {"/nolog", false, [](const PassContext& c) { c.state.m_bNoLog = true; }},
    {"/updsvcuser", true, [](const PassContext& c) { c.state.m_strUpdSvcAccount = c.value; }},
    {"/updsvcpwd", true, [](const PassContext& c) { c.state.m_strUpdSvcPassword = c.value; }},
};

template <size_t N>
const SwitchRule* FindRule(const SwitchRule (&rules)[N], const std::string& normalised) {
  for (const SwitchRule& rule : rules)
    if (SameSwitch(normalised, rule.name)) return &rule;
  return nullptr;
}

// Runs one pass over the arguments; calls `unmatched` for each argument the pass does not
// consume, with the switch's normalised form (empty for non-switches).
template <size_t N, typename Unmatched>
void RunPass(const std::vector<std::string>& arguments, const SwitchRule (&rules)[N],
             SGW32P& state, const PathExpander* expand_path, Unmatched unmatched) {
  // Static, so the empty value outlives every PassContext that refers to it.
  static const std::string kNoValue;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string normalised = NormaliseSwitch(arguments[i]);
    // Arguments that are not switches skip the table lookup and go straight to `unmatched`.
    const SwitchRule* rule = normalised.empty() ? nullptr : FindRule(rules, normalised);
    if (!rule) {
      unmatched(arguments[i], normalised);
      continue;
    }
    if (!rule->takes_value) {
      rule->apply(PassContext{state, expand_path, kNoValue});
    } else if (i + 1 < arguments.size()) {
      // The value is consumed by ++i even if it looks like a switch; e.g. "/lang /gui" sets the
      // language from "/gui" and never applies /gui.
      rule->apply(PassContext{state, expand_path, arguments[++i]});
    }
    // A value-taking switch at the very end has no value and no effect.
  }
}

}  // namespace

std::vector<std::string> SplitCommandLine(const std::string& text,
                                          bool (*is_lead_byte)(unsigned char)) {
  std::vector<std::string> arguments;
  for (const Span& span : SplitSpans(text, is_lead_byte))
    arguments.push_back(text.substr(span.begin, span.end - span.begin));
  return arguments;
}

std::string BuildCommandLine(const std::string& process_arguments,
                             const std::string& admin_addition) {
  // The blank is added even when the addition is empty, so the result always ends with at least
  // one blank in that case.
  return process_arguments + " " + admin_addition;
}

std::string MaskCommandLineForLog(const std::string& command_line) {
  const std::vector<Span> spans = SplitSpans(command_line, nullptr);
  std::string masked;
  size_t copied = 0;
  // The i + 1 bound means a "/updsvcpwd" in the last position has no value and nothing is masked.
  for (size_t i = 0; i + 1 < spans.size(); ++i) {
    std::string argument = command_line.substr(spans[i].begin, spans[i].end - spans[i].begin);
    if (!SameSwitch(NormaliseSwitch(argument), "/updsvcpwd")) continue;
    // Skipping the secret's span keeps the loop from testing the password itself as a switch.
    const Span& secret = spans[++i];
    // Text up to the secret is copied from the original, so blanks and quotes are kept; for a
    // quoted password only the text between the quotes becomes "***".
    masked.append(command_line, copied, secret.begin - copied);
    masked += "***";
    copied = secret.end;
  }
  // Copies everything after the last masked value, or the whole line when nothing was masked.
  masked.append(command_line, copied, std::string::npos);
  return masked;
}

std::string NormaliseSwitch(const std::string& argument) {
  // Only a leading "/" or "-" marks a switch; an empty argument is not one.
  if (argument.empty() || (argument[0] != '/' && argument[0] != '-')) return std::string();
  std::string normalised = argument;
  normalised[0] = '/';
  return normalised;
}

void RunFirstPass(std::vector<std::string>& arguments, SGW32P& state,
                  const PathExpander& expand_path) {
  std::vector<std::string> rest;
  // Unmatched arguments are kept in order, while consumed switch values are dropped with their
  // switch.
  RunPass(arguments, kFirstPass, state, &expand_path,
          [&rest](const std::string& argument, const std::string&) { rest.push_back(argument); });
  // The swap leaves the remaining arguments in the caller's vector, ready for the second pass.
  arguments.swap(rest);
}

void RunSecondPass(const std::vector<std::string>& arguments, SGW32P& state) {
  RunPass(arguments, kSecondPass, state, nullptr,
          [&state](const std::string&, const std::string& normalised) {
            // Only unknown switches are logged; plain arguments are dropped silently.
            if (!normalised.empty())
              state.log().Log(lvl::vrb, cat::general, "Ignoring cmdline switch: %s",
                              normalised.c_str());
          });
}

}  // namespace vrq
