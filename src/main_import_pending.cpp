// Until the importer's readers land on this branch, every book of the
// other formats is refused with one line, which the viewer shows as it
// shows any book it cannot read. Remove this file when ImportBookFile is
// defined in import/.
#include "import.h"

bool ImportBookFile(const char*, ImportFormat, ImportedBook*, std::string* error) {
    *error = "this build has no reader for this format";
    return false;
}
