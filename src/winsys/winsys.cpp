#include "winsys/winsys.hpp"
