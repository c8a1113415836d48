// The data layers. "sql": the connection, which keeps the dialog and
// statement ports. "dict": the dictionary, which fills the field
// references, LOADSTRUCT and FILESTRUCT (level 1), the clean-up of
// FILESTRUCT structures and the start-up's dictionary load. "rec": the
// record layer, which fills the record port and RC_INSERT, RC_DELETE and
// RC_WRITE (level 1, in front of the dictionary's) and keeps the
// relational-update port. "trans": the transfers, which fill EXPORT and
// IMPORT (level 4) and the FileTrans program type.
#pragma once
#include "runtime/core/assembly.h"

namespace rt {
extern const Layer kLayerSql;
extern const Layer kLayerDict;
extern const Layer kLayerRec;
extern const Layer kLayerTrans;
}
