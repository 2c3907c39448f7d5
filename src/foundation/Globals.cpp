#include "foundation/Globals.h"

namespace kq {

LogMsgWriter& GetDriverLogger() {
    static LogMsgWriter logger(GetRedHERONFamilyName());
    return logger;
}

}  // namespace kq
