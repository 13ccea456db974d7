/*
 * Holds the measurements of the label sizes in one constant table and hands out references to its
 * rows.
 */
#include "labels/layouts.h"

#include "labels/labels.h"

namespace kiv {

namespace {

// Indexed by LabelType, so the rows must stay in the order of that enum. A row of names is lead +
// 13 per column + gaps: type 4 gives 1 + 4*13 + 3*2 = 59.
const LabelLayout kLayouts[kLabelTypes] = {
    {.form = HeaderForm::mailing, .columns = 0, .row_lead = "", .row_gap = "",
     .contents_limit = {0, 0}, .pad_line = {0, 0}, .x_width = 34, .x_lines = 5},
    {.form = HeaderForm::narrow, .columns = 3, .row_lead = " ", .row_gap = "  ",
     .contents_limit = {31, 18}, .pad_line = {34, 17}, .x_width = 26, .x_lines = 17},
    {.form = HeaderForm::wide, .columns = 5, .row_lead = " ", .row_gap = "   ",
     .contents_limit = {14, 10}, .pad_line = {16, 8}, .x_width = 47, .x_lines = 8},
    {.form = HeaderForm::narrow, .columns = 3, .row_lead = " ", .row_gap = "  ",
     .contents_limit = {22, 18}, .pad_line = {22, 13}, .x_width = 26, .x_lines = 12},
    {.form = HeaderForm::medium, .columns = 4, .row_lead = " ", .row_gap = "  ",
     .contents_limit = {15, 8}, .pad_line = {15, 9}, .x_width = 34, .x_lines = 9},
    {.form = HeaderForm::medium, .columns = 5, .row_lead = "", .row_gap = " ",
     .contents_limit = {15, 8}, .pad_line = {15, 9}, .x_width = 39, .x_lines = 9},
};

}  // namespace

// A number outside the table gets the mailing layout, so the reference is valid for any setting.
const LabelLayout& label_layout(int label_type) {
  return kLayouts[label_type >= 0 && label_type < kLabelTypes ? label_type : 0];
}

}  // namespace kiv
