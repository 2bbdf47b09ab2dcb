/*
 * Serves batch reads by one virtual Opt call per position, unless a table overrides them.
 */
#include "table/opt_table.h"

void Opt_Table::Left_Opts(int32_t i, const int32_t* ts, std::size_t count, int32_t* values) const {
    for (std::size_t k = 0; k < count; ++k) values[k] = Opt(i, ts[k] - 1);
}

void Opt_Table::Inside_Opts(int32_t j, const int32_t* ts, std::size_t count,
                            int32_t* values) const {
    // With ts[k] = j - 1 the interval is empty, giving 0.
    for (std::size_t k = 0; k < count; ++k) values[k] = Opt(ts[k] + 1, j - 1);
}
