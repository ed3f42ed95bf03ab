#include "companion/internal/backend/client.h"

#include <gtest/gtest.h>
