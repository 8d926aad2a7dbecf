/*
 * An empty test that passes once the combo edit header compiles and links.
 */
#include "controls/xComboEdit.h"
#include <gtest/gtest.h>
TEST(Controls, Builds) {}
