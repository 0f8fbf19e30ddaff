#pragma once

#include <QString>

// The net selector's choice, read by New Session after the selector returns
// with DialogResult 1. Both keep their values until the next Select.
extern QString SelectedNetName;
extern QString SelectedController;
