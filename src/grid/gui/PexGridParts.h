#pragma once
// The parts of TPexDBGrid behind the table view, one header each: the table
// model over the columns, the link to the dataset, the band header, the
// footer, the item delegate with its in-place editor and drop-down list.
#include "grid/PexDataLink.h"
#include "grid/PexFooterView.h"
#include "grid/PexHeaderView.h"
#include "grid/PexInplaceEdit.h"
#include "grid/PexItemDelegate.h"
#include "grid/PexLookupListBox.h"
#include "grid/PexTableModel.h"
