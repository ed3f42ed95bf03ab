#include "companion/internal/auth/verifier.h"

#include <gtest/gtest.h>
