/*
 * Compares two names in one pass with an index into each: where both stand at a digit, the whole
 * runs are compared as numbers; elsewhere single UTF-16 units are compared with case folded away.
 * The first difference decides, and otherwise the name that runs out first comes first.
 */
#include "VandrelUI/Foundation/NaturalNameOrder.hpp"

namespace vandrel {

int compareNaturalOrder(const QString& left, const QString& right) {
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < left.size() && j < right.size()) {
        if (left[i].isDigit() && right[j].isDigit()) {
            qsizetype endI = i;
            qsizetype endJ = j;
            while (endI < left.size() && left[endI].isDigit()) {
                ++endI;
            }
            while (endJ < right.size() && right[endJ].isDigit()) {
                ++endJ;
            }
            qsizetype startI = i;
            qsizetype startJ = j;
            // The last digit is kept, so a run of zeros still counts as 0; "007" and "7" both
            // leave "7" and compare equal.
            while (startI + 1 < endI && left[startI] == u'0') {
                ++startI;
            }
            while (startJ + 1 < endJ && right[startJ] == u'0') {
                ++startJ;
            }
            const qsizetype lengthI = endI - startI;
            const qsizetype lengthJ = endJ - startJ;
            // With leading zeros gone the longer run is the larger number, and no conversion can
            // overflow: 2 against 10 is length 1 against 2, so -1.
            if (lengthI != lengthJ) {
                return lengthI < lengthJ ? -1 : 1;
            }
            const int digits =
                QStringView(left).sliced(startI, lengthI).compare(QStringView(right).sliced(startJ, lengthJ));
            if (digits != 0) {
                return digits;
            }
            i = endI;
            j = endJ;
            continue;
        }
        const char32_t a = QChar::toCaseFolded(left[i].unicode());
        const char32_t b = QChar::toCaseFolded(right[j].unicode());
        if (a != b) {
            return a < b ? -1 : 1;
        }
        ++i;
        ++j;
    }
    if (i < left.size()) {
        return 1;
    }
    return j < right.size() ? -1 : 0;
}

} // namespace vandrel
