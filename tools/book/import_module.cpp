// The module's table over the import layer.
#include "tools/book/import_module.h"

namespace {

const ImportModule MODULE = {ImportFormatForContent,    ImportFormatForName,
                             ImportBookData,            CurrentConversionBudget,
                             ApplyConversionBudget,     ConversionBudgetNearlySpent,
                             ImportBookDataFrom};

}  // namespace

extern "C" __attribute__((visibility("default"))) const ImportModule* QuilloBookImportModule() {
    return &MODULE;
}
