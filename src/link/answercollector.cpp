#include "answercollector.h"
