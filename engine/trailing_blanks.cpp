#include "engine/trailing_blanks.h"

#include "engine/kernels/bulk.h"

namespace lnmap {

BlankFinder blankFinder() { return chooseBlankFinder(); }

}  // namespace lnmap
