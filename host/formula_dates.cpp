/* formula_dates.cpp -- the date and time functions of the reference host's
 * formula engine, with LibreOffice Calc's semantics and error codes: DATE,
 * DATEVALUE, TIME, TIMEVALUE, YEAR, MONTH, DAY, HOUR, MINUTE, SECOND,
 * WEEKDAY, WEEKNUM, ISOWEEKNUM, EDATE, EOMONTH, DATEDIF, DAYS, DAYS360,
 * NETWORKDAYS, WORKDAY, YEARFRAC, TODAY and NOW.
 *
 * A date is a number of days after the document's null date (1899-12-30
 * unless the document names another), its fraction the time of day.  The
 * calendar is the proleptic Gregorian one of std::chrono's civil dates;
 * dates from the year 1 to 32767 are computed, others are Err:502.  Texts
 * are read as dates the way LibreOffice reads them in the en-US locale:
 * DATEVALUE and TIMEVALUE take ISO 8601 dates (2024-03-15), month/day/year,
 * month names (March 15, 2024; 15-Mar-2024) and times (12:30, 1:30 PM),
 * and so does every conversion of a text to a number (ToNumber), as in
 * LibreOffice ("2024-03-15"+1 is 45367).
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "formula_engine.h"

namespace host::formula {

namespace {

using namespace std::chrono;

// The serial 0 of a document whose nullDate is 0. From here serial 1 is 1899-12-31, 2 is
// 1900-01-01 and 45366 is 2024-03-15.
constexpr sys_days NULL_DATE_1899 = sys_days{year{1899} / December / 30};
// ToDay and InRange test against these two days. ValidDate and AddMonths repeat the same years as
// the plain numbers 1 and 32767, so a change of range has to be made there as well.
constexpr sys_days FIRST_DAY = sys_days{year{1} / January / 1};
constexpr sys_days LAST_DAY = sys_days{year{32767} / December / 31};
constexpr double SECONDS_PER_DAY = 86400;

int YearOf(const year_month_day &d)
{
    return static_cast<int>(d.year());
}

long MonthOf(const year_month_day &d)
{
    return static_cast<long>(static_cast<unsigned>(d.month()));
}

long DayOf(const year_month_day &d)
{
    return static_cast<long>(static_cast<unsigned>(d.day()));
}

/* The document's day 0. */
sys_days Epoch(long nullDate)
{
    // nullDate is an offset in days from 1899-12-30, not a date of its own: 1462 puts day 0 on
    // 1904-01-01.
    return NULL_DATE_1899 + days{nullDate};
}

/* The civil date of a serial number's day; false outside the years 1 to
 * 32767. */
bool ToDay(double serial, long nullDate, sys_days &out)
{
    // Clock takes the time of day with the same ApproxFloor, so the day found here and the time
    // found there belong to the same split of the serial.
    double f = ApproxFloor(serial);
    // The bounds are counted from the document's own day 0. Moving the null date shifts the
    // serials that are accepted, but the calendar years stay 1 to 32767.
    double lo = static_cast<double>((FIRST_DAY - Epoch(nullDate)).count());
    double hi = static_cast<double>((LAST_DAY - Epoch(nullDate)).count());
    // Written as a negation so that NaN, which fails both comparisons, is refused too. The cast to
    // long below needs a finite value within these bounds.
    if (!(f >= lo && f <= hi))
        return false;
    out = Epoch(nullDate) + days{static_cast<long>(f)};
    return true;
}

// The inverse of ToDay for whole days. It does no range check, so a day reached by arithmetic goes
// through InRange first.
double ToSerial(sys_days d, long nullDate)
{
    return static_cast<double>((d - Epoch(nullDate)).count());
}

bool InRange(sys_days d)
{
    return d >= FIRST_DAY && d <= LAST_DAY;
}

/* year/month/day, the month and the day counted on beyond their ends (month
 * 14 is February of the next year, day 0 the last of the month before);
 * false when the month falls outside the years the calendar holds.  y, m
 * and d are within 16 bits. */
bool Normalized(long long y, long long m, long long d, sys_days &out)
{
    // Months are counted from January of year 0, starting at 0, so that carrying over a year's end
    // is one division. Year 2024, month 14 gives 24301, which splits into year 2025 and month 2.
    long long total = y * 12 + (m - 1);
    // C++ division cuts towards zero, so a negative total is rounded down by hand. A total of -1
    // gives year -1 and month 12; plain division would give year 0 and month 0.
    long long yy = total >= 0 ? total / 12 : -((-total + 11) / 12);
    long long mm = total - yy * 12 + 1;
    // These are the limits of the std::chrono year type, wider than the years the engine accepts.
    // The days added below can also leave the range, so DATE tests the result with InRange.
    if (yy < static_cast<int>(year::min()) || yy > static_cast<int>(year::max()))
        return false;
    // The days are added to the first of the month rather than put into the date, which makes any
    // d valid: February 30, 2023 becomes March 2.
    out = sys_days{year{static_cast<int>(yy)} / month{static_cast<unsigned>(mm)} / 1} + days{d - 1};
    return true;
}

/* The year, month and day of y*12+m months with the day d, or false when
 * the year falls outside the calendar. */
bool AddMonths(const year_month_day &ymd, long long months, bool lastDay, sys_days &out)
{
    // The same count of months from year 0 as in Normalized, but the day is fitted into the new
    // month instead of running on into the next.
    long long total = static_cast<long long>(static_cast<int>(ymd.year())) * 12 +
                      (static_cast<unsigned>(ymd.month()) - 1) + months;
    long long yy = total >= 0 ? total / 12 : -((-total + 11) / 12);
    if (yy < 1 || yy > 32767)
        return false;
    auto mm = month{static_cast<unsigned>(total - yy * 12 + 1)};
    auto last = year_month_day_last{year{static_cast<int>(yy)}, month_day_last{mm}};
    unsigned lastOfMonth = static_cast<unsigned>(last.day());
    // January 31, 2024 plus one month is February 29: the day 31 is lowered to the month's last.
    // With lastDay set the day of ymd plays no part, which is what EOMONTH needs.
    unsigned d = lastDay ? lastOfMonth : std::min(static_cast<unsigned>(ymd.day()), lastOfMonth);
    out = sys_days{year{static_cast<int>(yy)} / mm / day{d}};
    return true;
}

/* A two-digit year as LibreOffice reads it: 0-29 in this century, 30-99 in
 * the last. */
long ExpandYear(long y)
{
    // Expects 0 to 99; callers check the size of the year or its count of digits first. 29 becomes
    // 2029 and 30 becomes 1930.
    return y < 30 ? 2000 + y : 1900 + y;
}

/* ---- dates and times as text ---- */

struct Reader {
    // A reference, not a copy: the text must outlive the Reader.
    const std::string &s;
    size_t i = 0;

    bool End() const { return i >= s.size(); }
    // The zero at the end of the text matches no separator or digit, so callers can test the next
    // character without asking End first.
    char Peek() const { return i < s.size() ? s[i] : '\0'; }
    void Blanks()
    {
        while (i < s.size() && s[i] == ' ')
            i++;
    }
    /* digits as a number; false when there are none */
    bool Number(long &out, size_t &count)
    {
        size_t b = i;
        long v = 0;
        // At most nine digits are taken, which keeps v within a 32-bit long. Further digits stay
        // in the text and make the caller's test for a separator or the end fail.
        while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - b < 9)
            v = v * 10 + (s[i++] - '0');
        // The count lets callers tell "24" from "0024": a year of one or two digits is expanded, a
        // longer one is taken as written.
        count = i - b;
        out = v;
        return count > 0;
    }
    bool Take(char c)
    {
        if (Peek() != c)
            return false;
        i++;
        return true;
    }
    /* an English month name, whole or its first three letters */
    bool MonthName(long &out)
    {
        static constexpr const char *names[] = {"january", "february", "march", "april", "may", "june", "july",
                                                "august", "september", "october", "november", "december"};
        size_t b = i;
        std::string word;
        // The whole run of letters is read before comparing, so only a full name or exactly three
        // letters match; "Sept" is refused. On failure the position goes back to where it was.
        while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i])))
            word += static_cast<char>(Lower(static_cast<unsigned char>(s[i++])));
        for (long m = 0; m < 12; m++) {
            std::string full = names[m];
            if (word == full || (word.size() == 3 && full.compare(0, 3, word) == 0)) {
                out = m + 1;
                return true;
            }
        }
        i = b;
        return false;
    }
};

bool ValidDate(long y, long m, long d, sys_days &out)
{
    // The bounds come before the std::chrono types are built, because these hold only small values
    // and would not keep a large one as given. ok() then refuses days the month lacks, such as
    // February 29, 2023. Unlike Normalized, nothing is carried over.
    if (y < 1 || y > 32767 || m < 1 || m > 12 || d < 1 || d > 31)
        return false;
    year_month_day ymd{year{static_cast<int>(y)}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
    if (!ymd.ok())
        return false;
    out = sys_days{ymd};
    return true;
}

/* A time of day: h:m[:s[.fraction]] [AM|PM], as seconds (hours may pass
 * 24). */
bool ReadTime(Reader &r, double &seconds)
{
    long h = 0, m = 0, sec = 0;
    size_t n = 0;
    size_t start = r.i;
    // Only a failure in this first part puts the position back. The later ones leave it where
    // reading stopped, so a caller must give up on the text after false, as ReadDateTime does.
    if (!r.Number(h, n) || !r.Take(':') || !r.Number(m, n) || m > 59) {
        r.i = start;
        return false;
    }
    double frac = 0;
    if (r.Take(':')) {
        if (!r.Number(sec, n) || sec > 59)
            return false;
        if (r.Peek() == '.') {
            r.i++;
            double scale = 0.1;
            // Each digit weighs a tenth of the one before, so ".25" adds 0.2 and 0.05. The number
            // of digits is not limited.
            while (!r.End() && r.Peek() >= '0' && r.Peek() <= '9') {
                frac += scale * (r.Peek() - '0');
                scale /= 10;
                r.i++;
            }
        }
    }
    r.Blanks();
    if (r.i + 1 < r.s.size() && (r.Peek() == 'A' || r.Peek() == 'a' || r.Peek() == 'P' || r.Peek() == 'p') &&
        (r.s[r.i + 1] == 'M' || r.s[r.i + 1] == 'm')) {
        bool pm = r.Peek() == 'P' || r.Peek() == 'p';
        // With AM or PM the hour must be on the 12-hour clock. Without them "25:00" is accepted
        // and yields 90000 seconds.
        if (h < 1 || h > 12)
            return false;
        // The remainder turns 12 AM into 0 and 12 PM into 12. "1:30 PM" becomes hour 13 and so
        // 48600 seconds.
        h = h % 12 + (pm ? 12 : 0);
        r.i += 2;
    }
    seconds = static_cast<double>(h) * 3600 + static_cast<double>(m) * 60 + static_cast<double>(sec) + frac;
    return true;
}

/* A date as text, with or without a time after it (or a time alone):
 * the day into date and hasDate, the time of day in seconds. */
bool ReadDateTime(const std::string &text, sys_days &date, bool &hasDate, double &seconds,
                  bool &hasTime)
{
    // The first item and the character after it choose the form of the date; whatever follows the
    // date must then be a complete time. date is set only when hasDate is true.
    Reader r{text};
    r.Blanks();
    hasDate = hasTime = false;
    seconds = 0;
    size_t start = r.i;
    long a = 0, b = 0, c = 0;
    size_t na = 0, nb = 0, nc = 0;
    if (r.Number(a, na)) {
        // Three digits or more mark a leading year. "15-Mar-2024" has two and goes to the
        // day-month branch below, and so does "24-03-15", which fails there for want of a month
        // name.
        if (r.Peek() == '-' && na >= 3) {
            /* ISO 8601: year-month-day */
            r.i++;
            if (!r.Number(b, nb) || !r.Take('-') || !r.Number(c, nc) || !ValidDate(a, b, c, date))
                return false;
            hasDate = true;
            if (r.Peek() == 'T')
                r.i++;
        } else if (r.Peek() == '/') {
            /* month/day[/year] */
            r.i++;
            if (!r.Number(b, nb))
                return false;
            long y = 0;
            if (r.Take('/')) {
                if (!r.Number(c, nc))
                    return false;
                y = nc <= 2 ? ExpandYear(c) : c;
            } else {
                // A date without a year takes the current year of the local time zone, so the same
                // text can give another serial next year, and "2/29" is valid only in a leap year.
                time_t now = std::time(nullptr);
                tm local{};
                localtime_r(&now, &local);
                y = local.tm_year + 1900;
            }
            if (!ValidDate(y, a, b, date))
                return false;
            hasDate = true;
        } else if (r.Peek() == '-') {
            /* day-month name-year */
            r.i++;
            long m = 0;
            if (!r.MonthName(m) || !r.Take('-') || !r.Number(c, nc))
                return false;
            if (!ValidDate(nc <= 2 ? ExpandYear(c) : c, m, a, date))
                return false;
            hasDate = true;
        } else {
            // The digits just read are the hour, so ReadTime has to see them again. A bare number
            // such as "45" fails there because no colon follows.
            r.i = start;   /* a time alone */
        }
    } else {
        /* month name day[,] year */
        long m = 0;
        if (!r.MonthName(m))
            return false;
        r.Blanks();
        if (!r.Number(b, nb))
            return false;
        // The result is ignored because the comma is optional: "March 15 2024" reads like "March
        // 15, 2024".
        r.Take(',');
        r.Blanks();
        if (!r.Number(c, nc) || !ValidDate(nc <= 2 ? ExpandYear(c) : c, m, b, date))
            return false;
        hasDate = true;
    }
    r.Blanks();
    if (!r.End()) {
        if (!ReadTime(r, seconds))
            return false;
        hasTime = true;
        r.Blanks();
    }
    // Text left over after the date or time makes the whole text invalid; there is no partial
    // reading.
    return r.End() && (hasDate || hasTime);
}

/* The clock of a serial number's time of day, as LibreOffice reads it:
 * rounded to the precision the number holds, then hours, minutes and
 * seconds cut; the fraction of a second apart. */
void Clock(double serial, long &h, long &m, long &s, double &fraction)
{
    h = m = s = 0;
    fraction = 0;
    double t = serial - ApproxFloor(serial);
    // A whole serial has no time of day and keeps the zeros set above, which stand for midnight.
    if (t <= 0 || t >= 1)
        return;
    double raw = t * SECONDS_PER_DAY;
    int decimals = 9;
    double a = std::fabs(serial);
    // The more digits the day number takes, the fewer a double has left for the time. 45366.5 has
    // five digits before the point, so the seconds are rounded to 10 - 5 = 5 decimals; below 1 the
    // nine decimals stand.
    if (a >= 1)
        decimals = std::clamp(10 - static_cast<int>(std::ceil(std::log10(a))), 2, 9);
    double scale = std::pow(10.0, decimals);
    double secs = std::round(raw * scale) / scale;
    // Rounding up just before midnight can reach 86400, which would read as hour 24. The unrounded
    // value keeps the clock within the day.
    if (secs >= SECONDS_PER_DAY)
        secs = raw;
    h = static_cast<long>(secs / 3600);
    secs -= static_cast<double>(h) * 3600;
    m = static_cast<long>(secs / 60);
    secs -= static_cast<double>(m) * 60;
    s = static_cast<long>(secs);
    // Handed back apart because the callers differ: SECOND rounds by it, while HOUR and MINUTE
    // leave it out.
    fraction = secs - static_cast<double>(s);
}

/* Monday 0 to Sunday 6. */
unsigned MondayBased(sys_days d)
{
    // c_encoding counts from Sunday as 0, so adding 6 modulo 7 moves Monday to 0 and Sunday to 6.
    return (weekday{d}.c_encoding() + 6) % 7;
}

/* The week of the year: the week that holds January 1 is week 1, and the
 * last days of a year that share a week with the next January 1 are week 1
 * (start: the first day of a week, Monday 0 .. Sunday 6). */
long WeekOfYear(sys_days d, unsigned start)
{
    year_month_day ymd{d};
    sys_days jan1 = sys_days{ymd.year() / January / 1};
    long dayOfYear = (d - jan1).count();   /* from 0 */
    // The number of days of week 1 that lie before January 1. In 2024 January 1 is a Monday, so
    // with weeks from Sunday (start 6) first is 1: January 6 gives (1 + 5) / 7 + 1 = 1 and January
    // 7 opens week 2.
    long first = static_cast<long>((MondayBased(jan1) + 7 - start) % 7);
    long week = (first + dayOfYear) / 7 + 1;
    // Reached only on December 31 of a leap year when that day starts a new week. It always shares
    // that week with the next January 1.
    if (week == 54)
        return 1;
    if (week == 53) {
        sys_days next = sys_days{(ymd.year() + years{1}) / January / 1};
        long daysInYear = (next - jan1).count();
        long nextFirst = static_cast<long>((MondayBased(next) + 7 - start) % 7);
        // nextFirst days at the end of this year belong to the next year's week 1. For 2024 with
        // weeks from Monday nextFirst is 2, so days of the year above 366 - 2 - 1 = 363, counted
        // from 0, are December 30 and 31, and both give 1.
        if (dayOfYear > daysInYear - nextFirst - 1)
            return 1;
    }
    return week;
}

/* ISO 8601: weeks from Monday, week 1 holds the year's first Thursday. */
long IsoWeek(sys_days d)
{
    // A week belongs to the year its Thursday falls in, so the year is taken from that Thursday
    // and not from d. Monday 2024-12-30 has its Thursday on 2025-01-02 and is in week 1.
    sys_days thursday = d - days{MondayBased(d)} + days{3};
    sys_days jan1 = sys_days{year_month_day{thursday}.year() / January / 1};
    return (thursday - jan1).count() / 7 + 1;
}

bool IsWeekend(sys_days d)
{
    return MondayBased(d) >= 5;
}

bool IsLeap(int y)
{
    return year{y}.is_leap();
}

unsigned LastOfFebruary(int y)
{
    return IsLeap(y) ? 29 : 28;
}

/* YEARFRAC of two days (first <= second) by basis 0-4. */
double YearFraction(sys_days d1, sys_days d2, int basis)
{
    year_month_day a{d1}, b{d2};
    int y1 = YearOf(a), y2 = YearOf(b);
    long m1 = MonthOf(a), m2 = MonthOf(b);
    long day1 = DayOf(a), day2 = DayOf(b);
    double diff = static_cast<double>((d2 - d1).count());
    switch (basis) {
    case 0:   /* US (NASD) 30/360 */
        // This comes first because the next test relies on a start on the 31st already being 30.
        // January 31 to March 31 then counts as exactly 60 days.
        if (day1 == 31)
            day1--;
        if (day1 == 30 && day2 == 31) {
            // An end on the 31st is lowered only after a start on day 30. The last day of February
            // counts as the 30th at the start, and at the end only if the start was one too.
            day2--;
        } else if (m1 == 2 && day1 == static_cast<long>(LastOfFebruary(y1))) {
            day1 = 30;
            if (m2 == 2 && day2 == static_cast<long>(LastOfFebruary(y2)))
                day2 = 30;
        }
        return (y2 - y1) + static_cast<double>((m2 - m1) * 30 + day2 - day1) / 360;
    case 1: { /* actual/actual */
        double perYear;
        // True when the span is longer than one year. From 2023-06-01 to 2025-06-01 the mean is
        // (365 + 366 + 365) / 3, and the 731 days give about 2.0009.
        if (y1 != y2 && (y2 != y1 + 1 || m1 < m2 || (m1 == m2 && day1 < day2))) {
            /* the mean length of the years the span touches */
            double total = 0;
            for (int y = y1; y <= y2; y++)
                total += IsLeap(y) ? 366 : 365;
            perYear = total / (y2 - y1 + 1);
        } else if (y1 != y2) {
            // For two neighbouring years and at most a year between the dates, the divisor is 366
            // exactly when a February 29 lies in the span. 2023-07-01 to 2024-03-01 is 244 / 366.
            bool leap = (IsLeap(y1) && m1 < 3) || (IsLeap(y2) && (m2 > 2 || (m2 == 2 && day2 == 29)));
            perYear = leap ? 366 : 365;
        } else {
            perYear = IsLeap(y1) ? 366 : 365;
        }
        return diff / perYear;
    }
    case 2: return diff / 360;   /* actual/360 */
    case 3: return diff / 365;   /* actual/365 */
    default:                     /* European 30/360 */
        // Here each end is lowered on its own, whatever the other is, and February gets no special
        // treatment.
        if (day1 == 31)
            day1--;
        if (day2 == 31)
            day2--;
        return (y2 - y1) + static_cast<double>((m2 - m1) * 30 + day2 - day1) / 360;
    }
}

/* A whole number argument as LibreOffice takes it: cut towards zero,
 * within a 16-bit range for the parts of a date. */
bool WholeArg(double x, double limit, long &out)
{
    double t = std::trunc(Approx(x));
    // The lower bound is one further out, as in a signed integer: a limit of 32767 admits -32768.
    // The negated test refuses NaN before the cast.
    if (!(t >= -limit - 1 && t <= limit))
        return false;
    out = static_cast<long>(t);
    return true;
}

} // namespace

bool Engine::TextAsNumber(const std::string &text, double &out) const
{
    // Plain numbers are tried first, so only text that is no number is read as a date or time.
    if (TextToNumber(text, out))
        return true;
    sys_days d;
    bool hasDate = false, hasTime = false;
    double seconds = 0;
    if (!ReadDateTime(text, d, hasDate, seconds, hasTime))
        return false;
    // A time alone counts from 0, so "12:30" is 45000 / 86400, about 0.52. Hours past 24 are kept
    // here, while TIMEVALUE folds them into one day.
    out = (hasDate ? ToSerial(d, nullDate_) : 0) + seconds / SECONDS_PER_DAY;
    return true;
}

// Only converts to a number and tests no range, so it also serves arguments that are not dates,
// such as a count of months. Those that must be a day go through ToDay afterwards.
Err Engine::DateArg(const Program &p, const Node &call, size_t i, const Place &here, double &out)
{
    return ToNumber(Arg(p, call, i, here), out);
}

// Collects the optional holiday argument as whole serials, sorted but possibly with duplicates. An
// absent argument is no error and adds nothing. ignoreOutside decides whether a number beyond the
// calendar is skipped, as NETWORKDAYS asks, or fails, as WORKDAY asks.
Err Engine::Holidays(const Program &p, const Node &call, size_t i, const Place &here, bool ignoreOutside,
                     std::vector<long> &out)
{
    if (i >= call.kids.size() || p.nodes[static_cast<size_t>(call.kids[i])].kind == NodeKind::Missing)
        return Err::None;
    Ref ref;
    if (AsRef(p, call.kids[i], here, ref)) {
        Err err = Err::None;
        ForEachInRange(ref, [&](const Value &v) {
            // In a range only numbers and booleans count as holidays and errors are passed on;
            // cells of other kinds are skipped.
            if (v.kind == Value::Kind::Number || v.kind == Value::Kind::Boolean) {
                sys_days d;
                if (ToDay(v.number, nullDate_, d))
                    out.push_back(static_cast<long>(ToSerial(d, nullDate_)));
                else if (!ignoreOutside)
                    err = Err::IllegalArgument;
            } else if (v.kind == Value::Kind::Error) {
                err = v.error;
            }
            return err == Err::None;
        });
        if (err != Err::None)
            return err;
    } else {
        double d = 0;
        Value v = Arg(p, call, i, here);
        // An error the argument already carries is returned unchanged. A value that merely cannot
        // be converted becomes ParameterList below.
        if (v.IsError())
            return v.error;
        Err e = DateArg(p, call, i, here, d);
        if (e != Err::None)
            return Err::ParameterList;
        sys_days day;
        if (ToDay(d, nullDate_, day))
            out.push_back(static_cast<long>(ToSerial(day, nullDate_)));
        else if (!ignoreOutside)
            return Err::IllegalArgument;
    }
    // The order is needed by both callers: WORKDAY searches the list by halving and NETWORKDAYS
    // finds duplicates by comparing neighbours.
    std::sort(out.begin(), out.end());
    return Err::None;
}

// Computes one date function, chosen by n.func. Arguments are converted from left to right and the
// first error is returned, generally before ranges are tested; results are serials from the
// document's null date or plain numbers.
Value Engine::EvalDate(const Program &p, const Node &n, const Place &here)
{
    using V = Value;
    const size_t argc = n.kids.size();
    // False for an argument left out at the end or left empty between separators; the optional
    // ones then keep the default set in their case.
    auto given = [&](size_t i) {
        return i < argc && p.nodes[static_cast<size_t>(n.kids[i])].kind != NodeKind::Missing;
    };
    auto num = [&](size_t i, double &out) -> Err { return DateArg(p, n, i, here, out); };
    /* argument i as a day */
    auto dayArg = [&](size_t i, sys_days &out) -> Err {
        double x = 0;
        Err e = num(i, x);
        if (e != Err::None)
            return e;
        return ToDay(x, nullDate_, out) ? Err::None : Err::IllegalArgument;
    };
    auto serial = [&](sys_days d) { return V::Num(ToSerial(d, nullDate_)); };

    switch (n.func) {
    case FuncId::Date: {
        double x[3] = {0, 0, 0};
        long part[3] = {0, 0, 0};
        // All three are converted before any range is tested, so an error in the day wins over a
        // year out of range.
        for (size_t i = 0; i < 3; i++) {
            Err e = ToNumber(Arg(p, n, i, here), x[i]);
            if (e != Err::None)
                return V::Fail(e);
        }
        for (size_t i = 0; i < 3; i++)
            if (!WholeArg(x[i], 32767, part[i]))
                return V::Fail(Err::IllegalArgument);
        long y = part[0];
        if (y < 0)
            return V::Fail(Err::IllegalArgument);
        if (y < 100)
            y = ExpandYear(y);
        else if (y < 1583)
            return V::Fail(Err::NoValue);   /* before the Gregorian calendar */
        sys_days d;
        // Month and day may run over: DATE(2024,14,1) is 2025-02-01. Normalized tests only the
        // year reached by the months, so InRange has to follow for the days.
        if (!Normalized(y, part[1], part[2], d) || !InRange(d))
            return V::Fail(Err::NoValue);   /* months or days beyond the calendar */
        return serial(d).As(Fmt::Date);
    }
    case FuncId::Time: {
        double h = 0, m = 0, s = 0;
        Err e = ToNumber(Arg(p, n, 0, here), h);
        if (e == Err::None)
            e = ToNumber(Arg(p, n, 1, here), m);
        if (e == Err::None)
            e = ToNumber(Arg(p, n, 2, here), s);
        if (e != Err::None)
            return V::Fail(e);
        double total = h * 3600 + m * 60 + s;
        // Only the sum must not be negative, not each part: TIME(1,-30,0) is 1800 seconds, half
        // past midnight.
        if (total < 0)
            return V::Fail(Err::IllegalArgument);
        if (!std::isfinite(total))
            return V::Fail(Err::IllegalFPOperation);
        // Whole days are dropped, so TIME(25,0,0) gives 1:00.
        return V::Num(std::fmod(total, SECONDS_PER_DAY) / SECONDS_PER_DAY).As(Fmt::Time);
    }
    case FuncId::DateValue:
    case FuncId::TimeValue: {
        Value v = Arg(p, n, 0, here);
        if (v.IsError())
            return v;
        if (v.kind != Value::Kind::Text)
            return V::Fail(Err::IllegalArgument);
        sys_days d;
        bool hasDate = false, hasTime = false;
        double seconds = 0;
        if (!ReadDateTime(v.text, d, hasDate, seconds, hasTime))
            return V::Fail(Err::IllegalArgument);
        // A time after the date is read but not used, and a time alone is an error. TIMEVALUE
        // below does the reverse and needs the time.
        if (n.func == FuncId::DateValue)
            return hasDate ? serial(d) : V::Fail(Err::IllegalArgument);
        if (!hasTime)
            return V::Fail(Err::IllegalArgument);
        return V::Num(std::fmod(seconds, SECONDS_PER_DAY) / SECONDS_PER_DAY);
    }
    case FuncId::Year:
    case FuncId::Month:
    case FuncId::Day: {
        sys_days d;
        Err e = dayArg(0, d);
        if (e != Err::None)
            return V::Fail(e);
        year_month_day ymd{d};
        if (n.func == FuncId::Year)
            return V::Num(static_cast<int>(ymd.year()));
        return V::Num(n.func == FuncId::Month ? static_cast<unsigned>(ymd.month()) : static_cast<unsigned>(ymd.day()));
    }
    case FuncId::Hour:
    case FuncId::Minute:
    case FuncId::Second: {
        double x = 0;
        Err e = num(0, x);
        if (e != Err::None)
            return V::Fail(e);
        // The serial is not turned into a day, so numbers outside the calendar still have a clock;
        // they only have to be finite.
        if (!std::isfinite(x))
            return V::Fail(Err::IllegalArgument);
        long h = 0, m = 0, s = 0;
        double fraction = 0;
        Clock(x, h, m, s, fraction);
        if (n.func == FuncId::Hour)
            return V::Num(static_cast<double>(h));
        if (n.func == FuncId::Minute)
            return V::Num(static_cast<double>(m));
        // Half a second rounds up, and 59.5 wraps to 0 without moving the minute.
        return V::Num(static_cast<double>(fraction >= 0.5 ? (s + 1) % 60 : s));
    }
    case FuncId::Weekday: {
        sys_days d;
        Err e = dayArg(0, d);
        double type = 1;
        if (e == Err::None && given(1))
            e = num(1, type);
        if (e != Err::None)
            return V::Fail(e);
        long t = 0;
        if (!WholeArg(type, 1e9, t))
            return V::Fail(Err::IllegalArgument);
        long sunday0 = static_cast<long>(weekday{d}.c_encoding());
        long monday0 = static_cast<long>(MondayBased(d));
        switch (t) {
        case 1: return V::Num(static_cast<double>(sunday0 + 1));
        case 2: return V::Num(static_cast<double>(monday0 + 1));
        case 3: return V::Num(static_cast<double>(monday0));
        default:
            if (t >= 11 && t <= 17) {
                long start = (t - 10) % 7;   /* in Sunday-0 numbering: 11 Monday .. 17 Sunday */
                // Counts the days since the chosen first day of the week. Type 13 starts on
                // Wednesday, 3, so Friday, 5, gives (5 - 3 + 7) % 7 + 1 = 3.
                return V::Num(static_cast<double>((sunday0 - start + 7) % 7 + 1));
            }
            return V::Fail(Err::IllegalArgument);
        }
    }
    case FuncId::WeekNum:
    case FuncId::IsoWeekNum: {
        sys_days d;
        Err e = dayArg(0, d);
        double mode = 1;
        if (e == Err::None && n.func == FuncId::WeekNum && given(1))
            e = num(1, mode);
        if (e != Err::None)
            return V::Fail(e);
        if (n.func == FuncId::IsoWeekNum)
            return V::Num(static_cast<double>(IsoWeek(d)));
        long t = 0;
        if (!WholeArg(mode, 1e9, t))
            return V::Fail(Err::IllegalArgument);
        // WeekOfYear numbers the first day from Monday as 0, so mode 1 passes 6 for Sunday, mode 2
        // passes 0, and 11 to 17 map to 0 to 6.
        if (t == 1)
            return V::Num(static_cast<double>(WeekOfYear(d, 6)));
        if (t == 2)
            return V::Num(static_cast<double>(WeekOfYear(d, 0)));
        if (t >= 11 && t <= 17)
            return V::Num(static_cast<double>(WeekOfYear(d, static_cast<unsigned>(t - 11))));
        if (t == 21 || t == 150)
            return V::Num(static_cast<double>(IsoWeek(d)));
        return V::Fail(Err::IllegalArgument);
    }
    case FuncId::EDate:
    case FuncId::EOMonth: {
        sys_days d;
        double months = 0;
        Err e = dayArg(0, d);
        if (e == Err::None)
            e = num(1, months);
        if (e != Err::None)
            return V::Fail(e);
        long m = 0;
        sys_days out;
        if (!WholeArg(months, 1e9, m) || !AddMonths(year_month_day{d}, m, n.func == FuncId::EOMonth, out))
            return V::Fail(Err::IllegalArgument);
        return serial(out);
    }
    case FuncId::DateDif: {
        sys_days d1, d2;
        std::string unit;
        Err e = dayArg(0, d1);
        if (e == Err::None)
            e = dayArg(1, d2);
        if (e == Err::None)
            e = ToText(Arg(p, n, 2, here), unit);
        if (e != Err::None)
            return V::Fail(e);
        if (d1 > d2)
            return V::Fail(Err::IllegalArgument);
        for (char &c : unit)
            c = static_cast<char>(Lower(static_cast<unsigned char>(c)));
        year_month_day a{d1}, b{d2};
        long long y1 = YearOf(a), y2 = YearOf(b);
        long long m1 = MonthOf(a), m2 = MonthOf(b);
        long long day1 = DayOf(a), day2 = DayOf(b);
        if (unit == "d")
            return V::Num(static_cast<double>((d2 - d1).count()));
        if (unit == "m" || unit == "ym") {
            // A last month that is not complete is taken off: January 31 to March 1 is 2 - 1 = 1
            // month.
            long long months = 12 * (y2 - y1) + m2 - m1 - (day2 < day1 ? 1 : 0);
            return V::Num(static_cast<double>(unit == "m" ? months : months % 12));
        }
        if (unit == "y")
            return V::Num(static_cast<double>(y2 - y1 - ((m2 < m1 || (m2 == m1 && day2 < day1)) ? 1 : 0)));
        if (unit == "yd") {
            /* days since the last anniversary of the first date */
            long long y = (m2 > m1 || (m2 == m1 && day2 >= day1)) ? y2 : y2 - 1;
            sys_days from;
            Normalized(y, m1, day1, from);   /* a year of the calendar: y2 or the one before */
            return V::Num(static_cast<double>((d2 - from).count()));
        }
        if (unit == "md") {
            /* days since the last monthly anniversary */
            if (day1 <= day2)
                return V::Num(static_cast<double>(day2 - day1));
            sys_days from;
            // The month before January is December of the year before. From January 20 to March 5,
            // 2024 the count starts at February 20 and gives 14 days.
            if (m2 == 1)
                Normalized(y2 - 1, 12, day1, from);
            else
                Normalized(y2, m2 - 1, day1, from);
            return V::Num(static_cast<double>((d2 - from).count()));
        }
        return V::Fail(Err::IllegalArgument);
    }
    case FuncId::Days: {
        double end = 0, start = 0;
        Err e = num(0, end);
        if (e == Err::None)
            e = num(1, start);
        if (e != Err::None)
            return V::Fail(e);
        // The serials are subtracted without being turned into days, so no calendar range applies,
        // and the end date is the first argument.
        return Checked(ApproxAdd(end, -start));
    }
    case FuncId::Days360: {
        sys_days d1, d2;
        double method = 0;
        Err e = dayArg(0, d1);
        if (e == Err::None)
            e = dayArg(1, d2);
        if (e == Err::None && given(2))
            e = num(2, method);
        if (e != Err::None)
            return V::Fail(e);
        double sign = 1;
        // The 30/360 rules treat the two ends differently, so the dates are put in order first and
        // the sign is restored at the end.
        if (d1 > d2) {
            std::swap(d1, d2);
            sign = -1;
        }
        bool european = method != 0;
        year_month_day a{d1}, b{d2};
        long day1 = DayOf(a), day2 = DayOf(b);
        if (day1 == 31)
            day1--;
        else if (!european && MonthOf(a) == 2 && day1 == static_cast<long>(LastOfFebruary(YearOf(a))))
            day1 = 30;
        // In the US method an end on the 31st stays 31 unless the start counts as 30: January 15
        // to March 31 is 76 days there and 75 in the European method.
        if (day2 == 31) {
            if (european)
                day2 = 30;
            else if (day1 == 30)
                day2--;
        }
        double r = static_cast<double>(day2 - day1) + static_cast<double>(MonthOf(b) - MonthOf(a)) * 30.0 +
                   static_cast<double>(YearOf(b) - YearOf(a)) * 360.0;
        return V::Num(sign * r);
    }
    case FuncId::NetworkDays:
    case FuncId::WorkDay: {
        if (given(3))
            return V::Fail(Err::NotComputed);   /* the week's working days given apart */
        sys_days start;
        // The end date for NETWORKDAYS but a number of working days for WORKDAY, so it is read as
        // a plain number and tested in each branch.
        double second = 0;
        Err e = dayArg(0, start);
        if (e == Err::None)
            e = num(1, second);
        std::vector<long> holidays;
        if (e == Err::None)
            e = Holidays(p, n, 2, here, n.func == FuncId::NetworkDays, holidays);
        if (e != Err::None)
            return V::Fail(e);
        auto isHoliday = [&](sys_days d) {
            return std::binary_search(holidays.begin(), holidays.end(), static_cast<long>(ToSerial(d, nullDate_)));
        };
        if (n.func == FuncId::NetworkDays) {
            sys_days end;
            if (!ToDay(second, nullDate_, end))
                return V::Fail(Err::IllegalArgument);
            double sign = 1;
            if (start > end) {
                std::swap(start, end);
                sign = -1;
            }
            /* whole weeks at once, then the days left */
            long span = (end - start).count() + 1;
            // Any seven days in a row hold five working days, so only the rest is walked.
            // 2024-01-01 to 2024-01-10 is a span of 10 with both ends counted: 5 for the week,
            // plus January 8, 9 and 10, gives 8.
            long count = span / 7 * 5;
            for (sys_days d = start + days{span / 7 * 7}; d <= end; d += days{1})
                if (!IsWeekend(d))
                    count++;
            long h0 = static_cast<long>(ToSerial(start, nullDate_)), h1 = static_cast<long>(ToSerial(end, nullDate_));
            for (size_t k = 0; k < holidays.size(); k++) {
                if (k > 0 && holidays[k] == holidays[k - 1])
                    continue;
                // A holiday on a weekend was never counted as a working day, so taking it off
                // would subtract it twice.
                if (holidays[k] >= h0 && holidays[k] <= h1 && !IsWeekend(Epoch(nullDate_) + days{holidays[k]}))
                    count--;
            }
            return V::Num(sign * static_cast<double>(count));
        }
        long count = 0;
        // The loop below walks one day at a time, so this limit also bounds its work.
        if (!WholeArg(second, 1e7, count))
            return V::Fail(Err::IllegalArgument);
        sys_days d = start;
        long step = count < 0 ? -1 : 1;
        // The start day itself is never tested or counted: one working day after Friday 2024-01-05
        // is Monday, January 8, and a count of 0 returns the start even on a weekend.
        for (long left = count < 0 ? -count : count; left > 0;) {
            d += days{step};
            if (!InRange(d))
                return V::Fail(Err::IllegalArgument);
            if (!IsWeekend(d) && !isHoliday(d))
                left--;
        }
        return serial(d);
    }
    case FuncId::YearFrac: {
        sys_days d1, d2;
        double basis = 0;
        Err e = dayArg(0, d1);
        if (e == Err::None)
            e = dayArg(1, d2);
        if (e == Err::None && given(2))
            e = num(2, basis);
        if (e != Err::None)
            return V::Fail(e);
        long b = 0;
        if (!WholeArg(basis, 1e9, b) || b < 0 || b > 4)
            return V::Fail(Err::IllegalArgument);
        if (d1 == d2)
            return V::Num(0);
        // Order does not matter to YEARFRAC: the result is the same both ways, where DAYS360
        // changes its sign.
        if (d1 > d2)
            std::swap(d1, d2);
        return V::Num(YearFraction(d1, d2, static_cast<int>(b)));
    }
    case FuncId::Today:
    case FuncId::Now: {
        /* the clock in the machine's time zone */
        auto now = system_clock::now();
        // Date and clock both come from this one reading, so NOW cannot pair one day's date with
        // the time of another.
        time_t t = system_clock::to_time_t(now);
        tm local{};
        localtime_r(&t, &local);
        sys_days today = sys_days{year{local.tm_year + 1900} / month{static_cast<unsigned>(local.tm_mon + 1)} /
                                  day{static_cast<unsigned>(local.tm_mday)}};
        if (n.func == FuncId::Today)
            return serial(today).As(Fmt::Date);
        // The local time structure stops at whole seconds, so the part below a second is taken
        // from the count since the epoch.
        double micro = static_cast<double>(duration_cast<microseconds>(now.time_since_epoch()).count() % 1000000);
        double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + micro / 1e6;
        return V::Num(ToSerial(today, nullDate_) + seconds / SECONDS_PER_DAY).As(Fmt::DateTime);
    }
    default:
        break;
    }
    return V::Fail(Err::NoName);
}

} // namespace host::formula
