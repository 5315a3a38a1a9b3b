#include "answerparser.h"
