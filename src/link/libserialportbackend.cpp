#include "libserialportbackend.h"
