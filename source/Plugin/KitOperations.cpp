#include "Plugin/KitOperations.h"

namespace drums {

DEF_CLASS_IID(IKitOperations)

}  // namespace drums
