// The driver's state for one run, handed to the dialogs by reference.
#pragma once

#include <cstdint>

#include "runtime/text.h"

namespace linechop {

struct RunState {
    FieldList commandFields;
    std::int16_t fieldCount = 0;
    Text inputName;
    Text outputName;
    std::int16_t lineCount = 0;
    std::int16_t lineCountCode = 0;
    Text pieceBase;
    Text pieceDigits;
    std::int16_t pieceNumber = 0;
};

}  // namespace linechop
