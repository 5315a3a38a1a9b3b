#include "portsearch.h"
