#pragma once

namespace bathsrv {

// What one billing pass did, for the service's status: bills whose segments were evaluated,
// segments priced and committed, and detail lines inserted or added to. Work of a segment that
// was rolled back is not counted.
struct BillingFigures {
    int bills = 0;
    int segments = 0;
    int linesWritten = 0;
};

}  // namespace bathsrv
