// The build number of the setup engine this program is: the version of the setup part it ships
// as, which the update compares with the server's to decide whether a new engine must come first.
// Every product version's engine has its own; programs that are no engine keep the first one.
#pragma once

namespace vrq {

constexpr int kFirstEngineBuild = 549;

int EngineBuild();
// Called once at start, before anything reads the build.
void SetEngineBuild(int build);

}  // namespace vrq
