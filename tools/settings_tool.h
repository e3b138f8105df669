// mview-settings: shows and changes the settings file "defaults.qvk", a
// 58-byte binary record, without a hex editor.
#ifndef MVIEW_TOOLS_SETTINGS_TOOL_H_
#define MVIEW_TOOLS_SETTINGS_TOOL_H_

#include <cstdint>
#include <string>
#include <vector>

namespace mview {

/// Runs the tool with `args` (without the program name), writing to `out`
/// and `err`; `colour_samples` draws each attribute's sample in its colours.
/// Returns the exit status: 0 done, 1 a file could not be read or written,
/// 2 a bad command line.
int RunSettingsTool(const std::vector<std::string>& args, std::string& out, std::string& err,
                    bool colour_samples);

}  // namespace mview

#endif  // MVIEW_TOOLS_SETTINGS_TOOL_H_
