// The vehicle's product database (see vehicle_files.h). The shipped database is built into the
// library from the metadata component's source, so the generator needs no source tree.
#include <stdexcept>
#include <string>

#include "workshop/vehicle_files.h"

// The two labels bracket the file's bytes, so their distance is its length; .incbin adds no
// terminating zero to stop at. The pushed section is popped again so that the compiler's own
// output continues where it was.
__asm__(".pushsection .rodata\n"
        ".global kavoWorkshopShippedProducts\n"
        "kavoWorkshopShippedProducts:\n"
        ".incbin \"" KAVO_SHIPPED_PRODUCT_DATABASE "\"\n"
        ".global kavoWorkshopShippedProductsEnd\n"
        "kavoWorkshopShippedProductsEnd:\n"
        ".popsection\n");
extern "C" const char kavoWorkshopShippedProducts[];
extern "C" const char kavoWorkshopShippedProductsEnd[];

namespace workshop {
namespace {

constexpr char kOpen[] = "<ProductInformation>";
constexpr char kClose[] = "</ProductInformation>";

// The shipped product each family's missing products are made from.
const char* templateOf(Family family) {
    switch (family) {
        case Family::Wend45:
            return "TWF";
        case Family::Wend38:
            return "TQM";
        default:
            return nullptr;
    }
}

// The closing < makes the whole id match: a search for TQM passes over an id such as TQM2.
bool hasProduct(const std::string& database, const std::string& product) {
    return database.find("<ProductID>" + product + "<") != std::string::npos;
}

}  // namespace

std::string shippedProducts() {
    return std::string(kavoWorkshopShippedProducts,
                       size_t(kavoWorkshopShippedProductsEnd - kavoWorkshopShippedProducts));
}

// Modules whose product the database already holds are skipped, so running this on its own output
// adds nothing.
std::string vehicleProducts(const Vehicle& vehicle, std::string database) {
    std::string added;
    for (const VehicleModule& m : vehicle.modules) {
        const char* from = templateOf(m.family);
        if (m.productId.empty() || from == nullptr || hasProduct(database, m.productId)) continue;
        const size_t product = database.find(std::string("<ProductID>") + from + "<");
        // From the id, rfind goes back to the record's opening tag and find goes forward to its
        // closing tag. A missing id leaves npos as the start of both searches, which is harmless
        // because the check below throws before anything is cut.
        const size_t begin = database.rfind(kOpen, product);
        const size_t end = database.find(kClose, product);
        if (product == std::string::npos || begin == std::string::npos || end == std::string::npos)
            throw std::runtime_error(std::string("the product database has no product ") + from);
        // sizeof counts the terminating zero, so the closing tag adds 22 - 1 = 21 characters.
        std::string record = database.substr(begin, end + sizeof kClose - 1 - begin);
        const std::string old = std::string(">") + from + "<";
        // Replaces the id wherever it is an element's whole text, not just in ProductID. For >TWF<
        // the replacement starts after the > and covers 5 - 2 = 3 characters, which leaves both
        // brackets in place.
        for (size_t at = record.find(old); at != std::string::npos; at = record.find(old, at + 1))
            record.replace(at + 1, old.size() - 2, m.productId);
        added += record + "\n";
    }
    const size_t root = database.rfind("</dataroot>");
    if (root == std::string::npos) throw std::runtime_error("the product database has no root");
    database.insert(root, added);
    return database;
}

}  // namespace workshop
