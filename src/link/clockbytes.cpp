#include "clockbytes.h"
