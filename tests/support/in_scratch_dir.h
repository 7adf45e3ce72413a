// A test that runs with a fresh scratch folder as its current directory.
#pragma once

#include <gtest/gtest.h>

#include "support/scratch_dir.h"

class InScratchDir : public testing::Test {
 protected:
  ScratchDir dir;
  CurrentDirectory here{dir.path()};
};
