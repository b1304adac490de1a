/*
 * Pairs backend ids with real places that the backend's area has to contain, as a compile-time
 * table for checking coverage. The id string is the only link between a row and a configuration,
 * and nothing here checks that such a configuration exists. Rows are sorted by id, so those of one
 * backend stand together. One place may serve several backends: Linz is listed for both at_linzag
 * and at_ooevv.
 */
#ifndef MOVARI_NETWORKSAMPLEPOINTS_H
#define MOVARI_NETWORKSAMPLEPOINTS_H

namespace MovariTest {

// One row of the table, an aggregate filled by position, so the field order is part of the format.
// Swapped coordinates would still compile: Innsbruck would move from 47.27 north, 11.40 east to
// 11.40 north, 47.27 east. A new field belongs at the end.
struct NetworkSamplePoint {
    // Not unique: at_vor has a row for Wien and one for Eisenstadt, so a lookup must not stop at
    // the first match. Compare the text, not the pointer.
    const char *backendId;
    // May hold letters outside ASCII, as in Genève or København, so convert it as UTF-8 and not as
    // Latin-1.
    const char *place;
    // The country of the point, which the id's prefix does not always tell: eu_railteam has one
    // row with FR and one with DE.
    const char *country;
    // In degrees, negative south of the equator, as in -33.8688 for Sydney.
    float latitude;
    // In degrees, negative west of Greenwich, as in -122.4194 for San Francisco. Near 151 degrees
    // neighbouring float values are about 0.000015 degrees apart, so compare with a tolerance.
    float longitude;
};

// At least one point well inside every shipped service area (its main city first); a few
// more where the area's shape is easy to get wrong. Every built-in configuration needs one.
constexpr NetworkSamplePoint networkSamplePoints[] = {
    {"at_ivb", "Innsbruck", "AT", 47.2692f, 11.4041f},
    {"at_linzag", "Linz", "AT", 48.3064f, 14.2858f},
    {"at_oebb", "Wien", "AT", 48.2085f, 16.3725f},
    {"at_oebb", "Bregenz", "AT", 47.5031f, 9.7471f},
    {"at_ooevv", "Linz", "AT", 48.3064f, 14.2858f},
    {"at_salzburg", "Salzburg", "AT", 47.8095f, 13.0550f},
    {"at_stv", "Graz", "AT", 47.0707f, 15.4395f},
    {"at_stv_efa", "Graz", "AT", 47.0707f, 15.4395f},
    {"at_svv", "Salzburg", "AT", 47.8095f, 13.0550f},
    {"at_vkg", "Klagenfurt", "AT", 46.6247f, 14.3053f},
    {"at_vor", "Wien", "AT", 48.2085f, 16.3725f},
    {"at_vor", "Eisenstadt", "AT", 47.8456f, 16.5233f},
    {"at_vvt", "Innsbruck", "AT", 47.2692f, 11.4041f},
    {"at_vvt", "Lienz", "AT", 46.8289f, 12.7693f},
    {"at_vvv", "Bregenz", "AT", 47.5031f, 9.7471f},
    {"at_wienerlinien", "Wien", "AT", 48.2085f, 16.3725f},
    {"au_tfnsw", "Sydney", "AU", -33.8688f, 151.2093f},
    {"au_tfnsw", "Broken Hill", "AU", -31.9539f, 141.4539f},
    {"ch_bls", "Bern", "CH", 46.9480f, 7.4474f},
    {"ch_tpg", "Genève", "CH", 46.2044f, 6.1432f},
    {"ch_vbl", "Luzern", "CH", 47.0502f, 8.3093f},
    {"ch_zvv", "Zürich", "CH", 47.3769f, 8.5417f},
    {"de_avv_aachen", "Aachen", "DE", 50.7753f, 6.0839f},
    {"de_beg", "Nürnberg", "DE", 49.4521f, 11.0767f},
    {"de_bsvg", "Braunschweig", "DE", 52.2689f, 10.5268f},
    {"de_bvg", "Berlin", "DE", 52.5200f, 13.4050f},
    {"de_db_busradar_nrw", "Köln", "DE", 50.9375f, 6.9603f},
    {"de_db_busradar_nrw", "Bielefeld", "DE", 52.0302f, 8.5325f},
    {"de_ding", "Ulm", "DE", 48.4011f, 9.9876f},
    {"de_gvh", "Hannover", "DE", 52.3759f, 9.7320f},
    {"de_insa", "Magdeburg", "DE", 52.1205f, 11.6276f},
    {"de_invg", "Ingolstadt", "DE", 48.7665f, 11.4258f},
    {"de_kvv", "Karlsruhe", "DE", 49.0069f, 8.4037f},
    {"de_mobil_nrw", "Köln", "DE", 50.9375f, 6.9603f},
    {"de_mobil_nrw", "Aachen", "DE", 50.7753f, 6.0839f},
    {"de_mvg", "Lüdenscheid", "DE", 51.2198f, 7.6273f},
    {"de_mvv", "München", "DE", 48.1351f, 11.5820f},
    {"de_nahsh", "Kiel", "DE", 54.3233f, 10.1228f},
    {"de_nvv", "Kassel", "DE", 51.3127f, 9.4797f},
    {"de_rmv", "Frankfurt am Main", "DE", 50.1109f, 8.6821f},
    {"de_rsag", "Rostock", "DE", 54.0924f, 12.0991f},
    {"de_sbahn_muenchen", "München", "DE", 48.1351f, 11.5820f},
    {"de_vbb", "Berlin", "DE", 52.5200f, 13.4050f},
    {"de_vbn", "Bremen", "DE", 53.0793f, 8.8017f},
    {"de_vgs", "Saarbrücken", "DE", 49.2402f, 6.9969f},
    {"de_vmt", "Erfurt", "DE", 50.9848f, 11.0299f},
    {"de_vmv", "Schwerin", "DE", 53.6355f, 11.4012f},
    {"de_vmv", "Stralsund", "DE", 54.3091f, 13.0818f},
    {"de_vos", "Osnabrück", "DE", 52.2799f, 8.0472f},
    {"de_vrn", "Mannheim", "DE", 49.4875f, 8.4660f},
    {"de_vrn_efa", "Mannheim", "DE", 49.4875f, 8.4660f},
    {"de_vsn", "Göttingen", "DE", 51.5413f, 9.9158f},
    {"de_vvo", "Dresden", "DE", 51.0504f, 13.7373f},
    {"de_vvo_trias", "Dresden", "DE", 51.0504f, 13.7373f},
    {"de_vvs", "Stuttgart", "DE", 48.7758f, 9.1829f},
    {"de_vvv", "Plauen", "DE", 50.4973f, 12.1374f},
    {"dk_rejseplanen", "København", "DK", 55.6761f, 12.5683f},
    {"dk_rejseplanen", "Rønne", "DK", 55.1009f, 14.7066f},
    {"eu_railteam", "Paris", "FR", 48.8566f, 2.3522f},
    {"eu_railteam", "Frankfurt am Main", "DE", 50.1109f, 8.6821f},
    {"gb_merseytravel", "Liverpool", "GB", 53.4084f, -2.9916f},
    {"gb_traveline", "London", "GB", 51.5074f, -0.1278f},
    {"gb_traveline", "Edinburgh", "GB", 55.9533f, -3.1883f},
    {"ie_irishrail", "Dublin", "IE", 53.3498f, -6.2603f},
    {"lu_cfl", "Luxembourg", "LU", 49.6116f, 6.1319f},
    {"lu_mobiliteit", "Luxembourg", "LU", 49.6116f, 6.1319f},
    {"nl_ns", "Amsterdam", "NL", 52.3676f, 4.9041f},
    {"pl_pkp", "Warszawa", "PL", 52.2297f, 21.0122f},
    {"rs_srbvoz", "Beograd", "RS", 44.8086f, 20.4557f},
    {"us_bart", "San Francisco", "US", 37.7749f, -122.4194f},
    {"us_bart", "Oakland", "US", 37.8044f, -122.2712f},
    {"us_cmta", "Austin", "US", 30.2672f, -97.7431f},
    {"us_dart", "Des Moines", "US", 41.5868f, -93.6250f},
};

}

#endif
