#include "Nucleo.h"
