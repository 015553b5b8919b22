// Record map readers, as a synced or imported record reaches them: the first byte picks the reader, the rest is
// JSON text. A map is refused with a FormatException or StateError, or read; a record that is read has a map
// form that the writer can write and that reads back to the same map.
#include <array>
#include <functional>

#include <nlohmann/json.hpp>

#include "core_domain/entities/cash_movement.h"
#include "core_domain/entities/discount_rule.h"
#include "core_domain/entities/product.h"
#include "core_domain/entities/sale_tax_line.h"
#include "core_domain/entities/session_record.h"
#include "core_domain/entities/stock_movement.h"
#include "core_domain/entities/tax_component.h"
#include "core_domain/entities/unit_type.h"
#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "fuzz_check.h"

using namespace pos;

namespace {

// map -> the record's map form after one read.
template <class Record>
JsonMap readAndWrite(const JsonMap& map) {
    return Record::fromMap(map).toMap();
}

const std::array<std::function<JsonMap(const JsonMap&)>, 8> kReaders = {
    readAndWrite<Product>,     readAndWrite<CashMovement>, readAndWrite<StockMovement>, readAndWrite<SessionRecord>,
    readAndWrite<DiscountRule>, readAndWrite<TaxComponent>, readAndWrite<SaleTaxLine>,   readAndWrite<UnitType>,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto& read = kReaders[data[0] % kReaders.size()];
    JsonMap written;
    try {
        written = read(json::parse(fuzz::textOf(data + 1, size - 1)));
    } catch (const FormatException&) {
        return 0;
    } catch (const StateError&) {
        return 0;
    }
    const std::string text = json::compact(written);
    FUZZ_CHECK(json::compact(read(json::parse(text))) == text);
    return 0;
}
