/*
 * Sends CSV texts through a real LibreOffice conversion and compares the cells that come back with
 * those written. The texts go into numbered files in a temporary folder, one office process
 * converts them all, and the results are read back under the same numbers, so sheets match the
 * order of the input. The comparison is by value and not by text alone, since a spreadsheet may
 * rewrite numbers and logical values without changing their meaning.
 */
#include "test_support/spreadsheet_round_trip.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core_domain/csv/csv_tokenizer.h"
#include "core_domain/text.h"
#include "test_support/temp_dir.h"

namespace pos::test {
namespace {

// Comma, double quote, UTF-8, from line 1; on export also quote every text cell and keep raw numbers.
constexpr const char* kImportFilter = "CSV:44,34,76,1";
constexpr const char* kExportFilter = "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,true,true,false";
// A hung office process fails the test instead of holding the suite; a normal run takes seconds.
constexpr int kConversionLimitMs = 300'000;

// A missing output file is an error in its own right, so a conversion that exits normally without
// writing is not mistaken for an empty sheet.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("LibreOffice wrote no " + path.filename().string());
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Accepts a text only if the whole of it is a finite number. "12abc" stops after 2 of 5 characters
// and is refused, as are "nan" and "inf"; text that is no number or is out of range makes stod
// throw and also gives no value.
std::optional<double> number(const std::string& s) {
    if (s.empty()) return std::nullopt;
    std::size_t used = 0;
    try {
        const double v = std::stod(s, &used);
        return used == s.size() && std::isfinite(v) ? std::optional(v) : std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::string libreOfficeProgram() { return QStandardPaths::findExecutable("soffice").toStdString(); }

std::vector<SheetCells> cellsAsSpreadsheetReadsThem(const std::vector<std::string>& csvTexts) {
    const std::string program = libreOfficeProgram();
    if (program.empty()) throw std::runtime_error("LibreOffice (soffice) is not installed");
    // Holds input, output and profile, and has to outlive the process and the reading of the
    // results.
    TempDir work;
    const auto in = work / "in";
    const auto out = work / "out";
    std::filesystem::create_directories(in);
    // With a separate profile the run neither hands its work to an office already open nor depends
    // on the user's settings.
    QStringList args{QString::fromStdString("-env:UserInstallation=file://" + (work / "profile").string()),
                     "--headless",
                     "--norestore",
                     QString("--infilter=") + kImportFilter,
                     "--convert-to",
                     kExportFilter,
                     "--outdir",
                     QString::fromStdString(out.string())};
    for (std::size_t i = 0; i < csvTexts.size(); ++i) {
        const auto file = in / ("file" + std::to_string(i) + ".csv");
        // The temporary stream closes at the end of this statement, so the file is fully written
        // before the office starts.
        std::ofstream(file, std::ios::binary) << csvTexts[i];
        args << QString::fromStdString(file.string());
    }
    QProcess office;
    // Error output is merged in so that the exception below can quote it.
    office.setProcessChannelMode(QProcess::MergedChannels);
    office.start(QString::fromStdString(program), args);
    // Waiting also fails when the program cannot start or runs past the limit. The process is
    // killed and waited for before its output is read, so none is left running in the folder about
    // to go.
    if (!office.waitForFinished(kConversionLimitMs) || office.exitCode() != 0) {
        office.kill();
        office.waitForFinished();
        throw std::runtime_error("LibreOffice conversion failed: " + office.readAll().toStdString());
    }
    std::vector<SheetCells> sheets;
    for (std::size_t i = 0; i < csvTexts.size(); ++i) {
        sheets.push_back(csv::tokenize(readFile(out / ("file" + std::to_string(i) + ".csv")), "unterminated"));
    }
    return sheets;
}

bool sameCellValue(const std::string& written, const std::string& read) {
    if (written == read) return true;
    // Spreadsheets read true and false as logical values and write them back upper-case.
    for (const char* logical : {"true", "false"}) {
        // Just the exact lower-case words count as logical on the written side: "true" matches
        // "TRUE", but a written "True" does not.
        if (written == logical && text::equalsIgnoreAsciiCase(read, logical)) return true;
    }
    // Both sides have to be numbers, compared exactly and without tolerance: "10.00" equals "10",
    // while "10.001" differs.
    const auto a = number(written);
    const auto b = number(read);
    return a && b && *a == *b;
}

std::vector<std::string> cellDifferences(const std::string& csvText, const SheetCells& read) {
    const SheetCells written = csv::tokenize(csvText, "unterminated");
    std::vector<std::string> differences;
    // A differing row count is reported once, and the rows both sides share are still compared.
    if (read.size() != written.size()) {
        differences.push_back("wrote " + std::to_string(written.size()) + " rows, read " + std::to_string(read.size()));
    }
    for (std::size_t r = 0; r < std::min(read.size(), written.size()); ++r) {
        // Runs to the wider of the two rows and takes a missing cell as empty. Written "a,b"
        // against read "a,b,," therefore agrees, while a lost cell that had text is reported.
        for (std::size_t c = 0; c < std::max(read[r].size(), written[r].size()); ++c) {
            const std::string wrote = c < written[r].size() ? written[r][c] : "";
            const std::string got = c < read[r].size() ? read[r][c] : "";
            if (!sameCellValue(wrote, got)) {
                differences.push_back("row " + std::to_string(r + 1) + " cell " + std::to_string(c + 1) + ": wrote [" +
                                      wrote + "], read [" + got + "]");
            }
        }
    }
    return differences;
}

}  // namespace pos::test
