#include "autostart/autostart.hpp"

namespace sorvik::autostart {

bool reconcile() {
    // The former product only ever registered itself under the Windows Run key; this platform
    // has no such entry to carry over.
    return false;
}

}  // namespace sorvik::autostart
