#include "benchmark/generator/taxi_tuple_generator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>

#include "common/types.h"
#include "corvane/common/temporal.h"

namespace velmora::benchmark {

namespace {

using corvane::corvane_type;

struct column_spec {
    const char* name;
    corvane_type type;
};

constexpr std::array<column_spec, 49> COLUMNS = {{
    {"trip_id", corvane_type::INT32},
    {"vendor_id", corvane_type::STRING},
    {"pickup_datetime", corvane_type::DATETIME},
    {"dropoff_datetime", corvane_type::DATETIME},
    {"store_and_fwd_flag", corvane_type::STRING},
    {"rate_code_id", corvane_type::INT8},
    {"pickup_longitude", corvane_type::DOUBLE},
    {"pickup_latitude", corvane_type::DOUBLE},
    {"dropoff_longitude", corvane_type::DOUBLE},
    {"dropoff_latitude", corvane_type::DOUBLE},
    {"passenger_count", corvane_type::INT8},
    {"trip_distance", corvane_type::DOUBLE},
    {"fare_amount", corvane_type::FLOAT},
    {"extra", corvane_type::FLOAT},
    {"mta_tax", corvane_type::FLOAT},
    {"tip_amount", corvane_type::FLOAT},
    {"tolls_amount", corvane_type::FLOAT},
    {"ehail_fee", corvane_type::FLOAT},
    {"improvement_surcharge", corvane_type::FLOAT},
    {"total_amount", corvane_type::FLOAT},
    {"payment_type", corvane_type::STRING},
    {"trip_type", corvane_type::INT8},
    {"cab_type", corvane_type::STRING},
    {"precipitation", corvane_type::FLOAT},
    {"snow_depth", corvane_type::FLOAT},
    {"snowfall", corvane_type::FLOAT},
    {"max_temperature", corvane_type::INT8},
    {"min_temperature", corvane_type::INT8},
    {"average_wind_speed", corvane_type::FLOAT},
    {"pickup_nyct2010_gid", corvane_type::INT32},
    {"pickup_ctlabel", corvane_type::STRING},
    {"pickup_borocode", corvane_type::INT8},
    {"pickup_boroname", corvane_type::STRING},
    {"pickup_ct2010", corvane_type::STRING},
    {"pickup_boroct2010", corvane_type::STRING},
    {"pickup_cdeligibil", corvane_type::STRING},
    {"pickup_ntacode", corvane_type::STRING},
    {"pickup_ntaname", corvane_type::STRING},
    {"pickup_puma", corvane_type::STRING},
    {"dropoff_nyct2010_gid", corvane_type::INT32},
    {"dropoff_ctlabel", corvane_type::STRING},
    {"dropoff_borocode", corvane_type::INT8},
    {"dropoff_boroname", corvane_type::STRING},
    {"dropoff_ct2010", corvane_type::STRING},
    {"dropoff_boroct2010", corvane_type::STRING},
    {"dropoff_cdeligibil", corvane_type::STRING},
    {"dropoff_ntacode", corvane_type::STRING},
    {"dropoff_ntaname", corvane_type::STRING},
    {"dropoff_puma", corvane_type::STRING},
}};

// The location columns, held only by even trip ids.
constexpr std::size_t FIRST_LOCATION_COLUMN = 29;

constexpr std::array<std::string_view, 3> VENDORS = {"CMT", "VTS", "DDS"};
constexpr std::array<std::string_view, 3> CAB_TYPES = {"yellow", "green", "uber"};
constexpr std::array<std::string_view, 6> BOROUGHS = {"Queens",        "Brooklyn",   "Manhattan",
                                                      "Staten Island", "New Jersey", "Bronx"};
constexpr std::array<std::string_view, 5> CODE_BASES = {"BK", "BX", "MN", "QN", "SI"};
constexpr std::array<std::string_view, 142> NEIGHBOURHOODS = {
    "Airport", "Allerton-Pelham Gardens", "Astoria", "Baisley Park", "Battery Park City-Lower Manhattan",
    "Bay Ridge", "Bayside-Bayside Hills", "Bedford", "Bedford Park-Fordham North", "Belmont", "Borough Park",
    "Briarwood-Jamaica Hills", "Brooklyn Heights-Cobble Hill", "Brownsville", "Bushwick North", "Bushwick South",
    "Canarsie", "Carroll Gardens-Columbia Street-Red Hook", "Central Harlem North-Polo Grounds",
    "Central Harlem South", "Chinatown", "Claremont-Bathgate", "Clinton", "Clinton Hill", "Co-op City", "Corona",
    "Crotona Park East", "Crown Heights North", "Crown Heights South", "Cypress Hills-City Line",
    "Douglas Manor-Douglaston-Little Neck", "DUMBO-Vinegar Hill-Downtown Brooklyn-Boerum Hill",
    "Eastchester-Edenwald-Baychester", "East Concourse-Concourse Village", "East Elmhurst",
    "East Flatbush-Farragut", "East Flushing", "East Harlem North", "East Harlem South", "East New York",
    "East Tremont", "East Village", "East Williamsburg", "Elmhurst", "Elmhurst-Maspeth", "Erasmus", "Flatbush",
    "Flatlands", "Flushing", "Fordham South", "Forest Hills", "Fort Greene",
    "Georgetown-Marine Park-Bergen Beach-Mill Basin", "Glendale", "Gramercy", "Grasmere-Arrochar-Ft. Wadsworth",
    "Greenpoint", "Hamilton Heights", "Highbridge", "Hudson Yards-Chelsea-Flatiron-Union Square",
    "Hunters Point-Sunnyside-West Maspeth", "Hunts Point", "Jackson Heights", "Jamaica",
    "Jamaica Estates-Holliswood", "Kensington-Ocean Parkway", "Kew Gardens", "Kew Gardens Hills",
    "Kingsbridge Heights", "Lenox Hill-Roosevelt Island", "Lincoln Square", "Lindenwood-Howard Beach", "Longwood",
    "Lower East Side", "Madison", "Manhattanville", "Marble Hill-Inwood", "Maspeth",
    "Melrose South-Mott Haven North", "Midtown-Midtown South", "Midwood", "Morningside Heights",
    "Morrisania-Melrose", "Mott Haven-Port Morris", "Mount Hope", "Murray Hill-Kips Bay", "North Corona",
    "North Riverdale-Fieldston-Riverdale", "North Side-South Side", "Norwood", "Ocean Hill", "Old Astoria",
    "park-cemetery-etc-Bronx", "park-cemetery-etc-Brooklyn", "park-cemetery-etc-Manhattan",
    "park-cemetery-etc-Queens", "Parkchester", "Park Slope-Gowanus", "Pomonok-Flushing Heights-Hillcrest",
    "Prospect Heights", "Prospect Lefferts Gardens-Wingate", "Queensboro Hill",
    "Queensbridge-Ravenswood-Long Island City", "Queens Village", "Rego Park", "Richmond Hill", "Ridgewood",
    "Rosedale", "Rugby-Remsen Village", "Seagate-Coney Island", "Sheepshead Bay-Gerritsen Beach-Manhattan Beach",
    "SoHo-TriBeCa-Civic Center-Little Italy", "Soundview-Bruckner",
    "Soundview-Castle Hill-Clason Point-Harding Park", "South Jamaica", "South Ozone Park",
    "Springfield Gardens South-Brookville", "Spuyten Duyvil-Kingsbridge", "Steinway", "Stuyvesant Heights",
    "Stuyvesant Town-Cooper Village", "Sunset Park East", "Sunset Park West", "Turtle Bay-East Midtown",
    "University Heights-Morris Heights", "Upper East Side-Carnegie Hill", "Upper West Side",
    "Van Cortlandt Village", "Van Nest-Morris Park-Westchester Square", "Washington Heights North",
    "Washington Heights South", "West Brighton", "Westchester-Unionport", "West Concourse",
    "West Farms-Bronx River", "West Village", "Williamsbridge-Olinville", "Williamsburg", "Windsor Terrace",
    "Woodhaven", "Woodside", "Yorkville",
};

schema::descriptor make_schema() {
    std::vector<schema::column_descriptor> columns;
    columns.reserve(COLUMNS.size());
    for (std::size_t i = 0; i < COLUMNS.size(); ++i) {
        columns.emplace_back(COLUMNS[i].name, COLUMNS[i].type, i != 0);
    }
    std::vector<uint32_t> column_to_pkey(COLUMNS.size(), NO_COLUMN);
    column_to_pkey[0] = 0;
    return schema::descriptor(std::move(columns), std::move(column_to_pkey));
}

// The last decimal digit of k.
char digit(uint32_t k) { return static_cast<char>('0' + k % 10); }

// A one-character text followed by a zero byte.
std::string with_zero(std::string_view text) {
    std::string out(text);
    out.push_back('\0');
    return out;
}

// Truncated (k / d) * 101 + 2 with the multiply and the add fused, as on every
// machine; this file is built with contraction off, so nothing else is fused.
int8_t temperature(uint32_t k, double d) {
    return static_cast<int8_t>(std::fma(static_cast<double>(k) / d, 101.0, 2.0));
}

void append_text(tuple_assembler& ta, std::string_view text) {
    ta.append(corvane::bytes_view(reinterpret_cast<const std::byte*>(text.data()), text.size()));
}

}  // namespace

taxi_tuple_generator::taxi_tuple_generator() : schema(make_schema()), ta(schema) {}

std::vector<std::byte> taxi_tuple_generator::make_random_tuple(uint32_t n) {
    const double f = n / 4294967295.0;
    const bool wet = (n & 248) >= 200;
    const auto datetime = [n](uint32_t minute, uint32_t second, uint32_t nano) {
        return corvane::corvane_date_time(corvane::corvane_date(2022, 2, 25),
                                          corvane::corvane_time(static_cast<int8_t>(n % 24), static_cast<int8_t>(minute),
                                                                static_cast<int8_t>(second), static_cast<int32_t>(nano)));
    };
    const auto low_byte = static_cast<int8_t>(n & 0xFF);
    const int8_t rate_code = low_byte == 0 || (low_byte > 6 && low_byte != 99) ? int8_t{1} : low_byte;
    // Unsigned: 0 - 1 wraps to 4294967295, which single precision rounds to 2^32.
    const float extra = static_cast<float>(n % 4 - 1U) * 0.5F;
    const int8_t t1 = temperature(n % 1000, 1000.0);
    const int8_t t2 = temperature(n % 1001, 1001.0);

    ta.start();
    ta.append(static_cast<int32_t>(n));
    append_text(ta, VENDORS[n % 3]);
    ta.append(datetime(n % 60, 3 * n % 60, n % 1000000));
    ta.append(datetime(7 * n % 60, 13 * n % 60, 7 * n % 1000000));
    append_text(ta, with_zero(n % 70 == 0 ? "1" : "0"));
    ta.append(rate_code);
    ta.append(30 + f);
    ta.append(60 + f);
    ta.append(30 - f);
    ta.append(60 - f);
    ta.append(static_cast<int8_t>(n % 4 == 0 ? 2 : n % 9));
    ta.append(10 * f);
    ta.append(static_cast<float>(40 * f));
    ta.append(extra);
    ta.append(extra);
    ta.append(n % 3 == 0 ? static_cast<float>(4 * f) : 0.0F);
    ta.append(n % 64 == 0 ? 6.12F : 0.0F);
    ta.append(0.0F);
    ta.append(0.3F);
    ta.append(static_cast<float>(60 * f));
    append_text(ta, with_zero(n % 2 == 1 ? "Cre" : "Cas"));
    if (wet) {
        ta.append(static_cast<int8_t>(n % 20 == 0 ? 2 : 1));
    } else {
        ta.append_null();
    }
    append_text(ta, CAB_TYPES[n % 3]);
    ta.append(wet ? static_cast<float>(std::round(10 * f) / 10) : 0.0F);
    ta.append(n % 20 == 0 ? static_cast<float>(std::round(100 * f) / 10) : 0.0F);
    ta.append(n % 41 == 0 ? static_cast<float>(std::round(150 * f) / 10) : 0.0F);
    ta.append(std::max(t1, t2));
    ta.append(std::min(t1, t2));
    ta.append(static_cast<float>(std::round(16 * f * 100) / 100));

    if (n % 2 == 1) {
        for (std::size_t i = FIRST_LOCATION_COLUMN; i < COLUMNS.size(); ++i) {
            ta.append_null();
        }
        return ta.build();
    }
    const std::string pickup_ct = std::string{'0', digit(7 * n), digit(13 * n), digit(17 * n), '0', '0'};
    const std::string dropoff_ct = std::string{'0', digit(17 * n), digit(7 * n), digit(13 * n), '0', '0'};
    std::string dropoff_label = std::to_string(n % 1200 + 1);
    if (n % 100 <= 4) {
        dropoff_label += ".0" + std::to_string(n % 100);
    }

    ta.append(static_cast<int32_t>(n % 2166 + 1));
    append_text(ta, std::to_string(n % 1000));
    ta.append(static_cast<int8_t>(n % 6));
    append_text(ta, BOROUGHS[n % 6]);
    append_text(ta, pickup_ct);
    append_text(ta, digit(19 * n) + pickup_ct);
    append_text(ta, with_zero((n & 2) != 0 ? "I" : "E"));
    append_text(ta, std::string(CODE_BASES[n % 5]) + digit(n / 2) + digit(7 * n));
    append_text(ta, NEIGHBOURHOODS[n % 142]);
    append_text(ta, std::to_string(n % 400 + 3700));
    ta.append(static_cast<int32_t>(n % 2500 + 1));
    append_text(ta, dropoff_label);
    ta.append(static_cast<int8_t>(n % 5 + 1));
    append_text(ta, BOROUGHS[7 * n % 6]);
    append_text(ta, dropoff_ct);
    append_text(ta, std::string{digit(19 * n), '0'} + dropoff_ct);
    append_text(ta, with_zero((n & 4) != 0 ? "I" : "E"));
    append_text(ta, std::string(CODE_BASES[7 * n % 5]) + digit(13 * n) + digit(19 * n));
    append_text(ta, NEIGHBOURHOODS[3 * n % 142]);
    append_text(ta, std::to_string(19 * n % 400 + 3700));
    return ta.build();
}

}  // namespace velmora::benchmark
