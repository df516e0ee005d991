#pragma once
// The values of a price line as one table of cases: what the server does with an item holding
// the value, and what the price import does with a quotation line holding it. The server's
// tests send every case in an item, on both databases; the import's tests read every case
// from a workbook and upload it to the real server. A value the server takes, the import
// sends as it stands; one the server refuses, the import lists as the line's error (a closing
// price that is not a number: a price error) and goes on with the file. Where the import does
// something else with the cell, `client` says what and `reason` why.
#include <string>
#include <vector>

namespace PriceValueCases {

enum class Field { HQRQ, SPJ, PJJ, JSJ, SZ, SCMC, ZQLBMC };

enum class Verdict { Accepted, NotANumber, Negative, NotADate, TooLong };

enum class Client {
    AsServer,     // the item carries the value; refused, the line is an error
    OtherPrice,   // the empty price takes the line's other price: the item carries that one
    NoItem,       // the line forms no item and is no error
};

struct Case
{
    std::string name;
    Field field;
    const char *text;     // the cell as written in the file; the attribute as the server gets it
    Verdict server;
    const char *stored;   // accepted: what is stored (decimals in shortest form, dates yyyy-MM-dd)
    Client client = Client::AsServer;
    const char *reason = "";   // why the import does not send the value as it stands
};

inline const char *fieldName(Field f)
{
    switch (f) {
    case Field::HQRQ: return "HQRQ";
    case Field::SPJ: return "SPJ";
    case Field::PJJ: return "PJJ";
    case Field::JSJ: return "JSJ";
    case Field::SZ: return "SZ";
    case Field::SCMC: return "SCMC";
    case Field::ZQLBMC: return "ZQLBMC";
    }
    return "";
}

struct Text
{
    const char *name;
    const char *text;
    Verdict server;
    const char *stored;
};

// Every price and the market value: the closing, average and settlement price alike.
inline constexpr Text amounts[] = {
    {"plain", "101.25", Verdict::Accepted, "101.25"},
    {"blanks around", " 12.5 ", Verdict::Accepted, "12.5"},
    {"plus sign", "+12.5", Verdict::Accepted, "12.5"},
    {"zero", "0", Verdict::Accepted, "0"},
    {"negative zero", "-0.00", Verdict::Accepted, "0"},
    {"18 fraction digits", "0.123456789012345678", Verdict::Accepted, "0.123456789012345678"},
    {"18 significant digits", "123456789012.345678", Verdict::Accepted, "123456789012.345678"},
    {"19 fraction digits", "0.1234567890123456789", Verdict::NotANumber, ""},
    {"19 significant digits", "1234567890123.456789", Verdict::NotANumber, ""},
    {"group separator", "1,234.5", Verdict::NotANumber, ""},
    {"decimal comma", "1.234,5", Verdict::NotANumber, ""},
    {"exponent", "1e3", Verdict::NotANumber, ""},
    {"exponent after a point", "1.0125e2", Verdict::NotANumber, ""},
    {"unit after it", "12.5元", Verdict::NotANumber, ""},
    {"full-width digits", "１２.５", Verdict::NotANumber, ""},
    {"text", "abc", Verdict::NotANumber, ""},
    {"spreadsheet error", "#DIV/0!", Verdict::NotANumber, ""},
    {"infinity", "inf", Verdict::NotANumber, ""},
    {"two points", "1.2.3", Verdict::NotANumber, ""},
    {"point alone", ".", Verdict::NotANumber, ""},
    {"negative", "-100.5", Verdict::Negative, ""},
};

inline constexpr Text dates[] = {
    {"date", "2024-07-02", Verdict::Accepted, "2024-07-02"},
    {"date without separators", "20240702", Verdict::Accepted, "2024-07-02"},
    {"date with slashes", "2024/7/2", Verdict::Accepted, "2024-07-02"},
    {"one-digit month and day", "2024-7-2", Verdict::Accepted, "2024-07-02"},
    {"date and time", "2024-07-02 15:00:00", Verdict::Accepted, "2024-07-02"},
    {"blanks around", " 2024-07-02 ", Verdict::Accepted, "2024-07-02"},
    {"month 13, day 45", "2026-13-45", Verdict::NotADate, ""},
    {"30 February", "2024-02-30", Verdict::NotADate, ""},
    {"day first", "02.07.2024", Verdict::NotADate, ""},
    {"ISO date and time", "2024-07-02T15:00:00", Verdict::NotADate, ""},
    {"full-width digits", "２０２４-07-02", Verdict::NotADate, ""},
    {"year 0", "0000-07-02", Verdict::NotADate, ""},
    {"before year 1", "-0001-07-02", Verdict::NotADate, ""},
    {"day number", "45475", Verdict::NotADate, ""},
    {"text", "abc", Verdict::NotADate, ""},
};

inline constexpr const char *kOtherPrice =
    "an empty closing price takes the average price and an empty average price the closing price "
    "before any check, so the item never carries an empty price";
inline constexpr const char *kNoDate = "a line without a quotation date forms no item and is no error";

// Names at the length the price table holds, and one character more.
inline constexpr const char *kMarket64 = "MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM";
inline constexpr const char *kMarket65 = "MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM";
inline constexpr const char *kType64 = "类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类";
inline constexpr const char *kType65 = "类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类类";

inline std::vector<Case> cases()
{
    std::vector<Case> out;
    for (Field f : {Field::SPJ, Field::PJJ, Field::JSJ, Field::SZ}) {
        const std::string field = fieldName(f);
        for (const Text &t : amounts)
            out.push_back({field + ": " + t.name, f, t.text, t.server, t.stored});
    }
    // Empty cells: a settlement price and a market value are 0, a price is not.
    out.push_back({"SPJ: empty", Field::SPJ, "", Verdict::NotANumber, "", Client::OtherPrice, kOtherPrice});
    out.push_back({"PJJ: empty", Field::PJJ, "", Verdict::NotANumber, "", Client::OtherPrice, kOtherPrice});
    out.push_back({"JSJ: empty", Field::JSJ, "", Verdict::Accepted, "0"});
    out.push_back({"SZ: empty", Field::SZ, "", Verdict::Accepted, "0"});
    for (const Text &t : dates)
        out.push_back({std::string("HQRQ: ") + t.name, Field::HQRQ, t.text, t.server, t.stored});
    out.push_back({"HQRQ: empty", Field::HQRQ, "", Verdict::NotADate, "", Client::NoItem, kNoDate});
    out.push_back({"SCMC: 64 characters", Field::SCMC, kMarket64, Verdict::Accepted, kMarket64});
    out.push_back({"SCMC: 65 characters", Field::SCMC, kMarket65, Verdict::TooLong, ""});
    out.push_back({"ZQLBMC: 64 characters", Field::ZQLBMC, kType64, Verdict::Accepted, kType64});
    out.push_back({"ZQLBMC: 65 characters", Field::ZQLBMC, kType65, Verdict::TooLong, ""});
    return out;
}

} // namespace PriceValueCases
