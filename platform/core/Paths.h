#pragma once
// Where Vellor keeps its data on Linux.
//   data root:   $XDG_DATA_HOME/RazAzazoz (else ~/.local/share/RazAzazoz)
//   songs:       <data root>/Songs        (song packages "<id>.vellor")
//   setlists:    <data root>/Setlists
//   temp:        <data root>/temp
//   tools:       $HOME/vellor-tools
//   config:      $XDG_CONFIG_HOME/RazAzazoz (else ~/.config/RazAzazoz)
#include <QString>

namespace vellor::paths {

QString home();
QString dataHome();   // $XDG_DATA_HOME or ~/.local/share
QString dataRoot();   // dataHome()/RazAzazoz
QString songsDir();
QString setlistsDir();
QString tempDir();
QString toolsDir();
QString configDir();

// Folder holding on-disk resources next to the executable (analysis scripts
// and other files external tools must read): "<exe dir>/../share/vellor" when
// installed, else the build tree's "resources" folder, else the source tree's.
QString resourceDir();

// The analyser program the analysis scripts hand over to: "vellor-analyze"
// beside the executable (build tree), else the installed
// "<exe dir>/../libexec/vellor/vellor-analyze".
QString analyzerProgram();

// The program that opens and draws charts for the live screen: the
// VELLOR_CHART environment variable when set, else "vellor-chart" beside the
// executable (build tree), else the installed
// "<exe dir>/../libexec/vellor/vellor-chart".
QString chartProgram();

} // namespace vellor::paths
