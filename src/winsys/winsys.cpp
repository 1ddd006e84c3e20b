// Proves the gathering header stands alone; the facilities live in their own files.
#include "winsys/winsys.hpp"
