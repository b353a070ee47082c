// The usage screen and the missing-input notice.  Both write from where the
// title notice left the cursor (row 5, column 1) and end the run.
#include "dialogs/notices.h"

#include "dialogs/credit_lines.h"
#include "dialogs/screen_rows.h"
#include "runtime/run_end.h"

namespace linechop {
namespace {

using namespace color;

// clang-format off
// Rows 5 to 24; the line end of row 24 scrolls the text window up by one.
const ScreenRows kUsageRows = {
    {},  // 5
    {},  // 6
    {kAtCursor, 1, {{"  Error: ", BlinkingRed}, {"No file Specified.", Grey}}},
    {},  // 8
    {kAtCursor, 1,
     {{"  Syntax: ", White}, {"LINECHOP ", Grey}, {"AAAAAAA.AAA/", White}, {"BBBBBB/", LightCyan},
      {"000", LightGreen}}},
    {},  // 10
    {kAtCursor, 1,
     {{"  Where ", Red}, {"AAAAAAAA.AAA ", White}, {"is, put the ", Red}, {"File Name", White},
      {" to be SPLIT off...", Red}}},
    {},  // 12
    {kAtCursor, 1,
     {{"  Where ", Red}, {"BBBBBB", LightCyan}, {" is, put the file name to be used for output files.", Red}}},
    {kAtCursor, 1,
     {{"    1. The output files will have an extension of '", Grey}, {".OUT", LightCyan}, {"'.", Grey}}},
    {kAtCursor, 1, {{"    2. The default file name will be ", Grey}, {"SPLIT", LightCyan}, {".", Grey}}},
    {kAtCursor, 1,
     {{"    3. The given file name should be less than ", Grey}, {"6", LightCyan},
      {" characters long.", Grey}}},
    {},  // 17
    {kAtCursor, 1,
     {{"  Where ", Red}, {"000", LightGreen},
      {" is, enter the number of lines you want SPLIT off into each file.", Red}}},
    {kAtCursor, 1,
     {{"    The default is ", Grey}, {"300", LightGreen}, {", minimun is ", Grey}, {"30", LightGreen},
      {", maximum is", Grey}, {" 9999", LightGreen}, {".", Grey}}},
    {kAtCursor, 1, {{"", White}}},  // 20
    {kAtCursor, 1, {{"  Read ", White}, {"LINECHOP.DOC", LightRed}, {" for more help!", White}}},
    {},  // 22
    {kAtCursor, 1, kSupportLine},
    {},  // 24
};

// Rows 5 to 11 around the name; the cursor is left at row 12.
ScreenRows MissingInputRows(const Text& inputName) {
    return {
        {},  // 5
        {},  // 6
        {kAtCursor, 1,
         {{"   Error: ", BlinkingRed}, {" File: ", Grey}, {inputName, White}, {" does not exist.", Grey}}},
        {kAtCursor, 1, {{"           Please check the file name and try again...", Grey}}},
        {},  // 9
        {kAtCursor, 1, kGreyLedCreditLine},
        {},  // 11
    };
}
// clang-format on

}  // namespace

void ShowUsage(Machine& m) {
    DrawRows(m, kUsageRows);
    EndProgram(m, kExitNotice);
}

void ReportMissingInput(Machine& m, const Text& inputName) {
    DrawRows(m, MissingInputRows(inputName));
    EndProgram(m, kExitNotice);
}

}  // namespace linechop
