// The directory the voice activity module reads its own files from: the
// configuration "Kestrum.cfg" and the logger configurations "Kestrum.cfu" and
// "waqc.cfu". The module's initialisation sets it; until then, and after it is
// cleared, files are read relative to the working directory.
#pragma once

#include <string>

namespace Kestrum {

// Sets the directory (null or empty: the working directory).
void vad_set_module_dir(const char* dir);
std::string vad_module_dir();
// `name` inside the module directory ("./name" without one); an absolute
// name is returned as it is.
std::string vad_module_path(const char* name);

}  // namespace Kestrum
