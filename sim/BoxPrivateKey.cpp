#include "StbSimulator.h"

namespace quillon::sim {

// Generated for this project; only the simulated box holds it. The tool carries the modulus.
const char* const kSimBoxPrivateKeyPem =
    "-----BEGIN RSA PRIVATE KEY-----\n"
    "MIICWwIBAAKBgQDLg6AvK36en+y6wSsS5dMhLqnYFtmXQSf+AS5pbYqIzD+023Dv\n"
    "q4ZkIelhituQmFm1oo9xbCDV2hQrdA7wsb4sFwRUi4E31U930Jj7Lmjs8HvOW5T1\n"
    "KI6E9i2cjw4jGCXCYSKVqXTtKvXoikzJ2Bxh9p/PLglTs8z9KnoBoffLGQIDAQAB\n"
    "AoGAQKZgtXtYruVY237PwyIVLt5XABlKKB1/qdYQO1ecAZb4yehH+SsA90A6lkz5\n"
    "MPbk0KmCbeKOj8DGVYN514ZvRZq4IAca/FZSiTVkUabhD+gCxEUpCJNh49CPmGhq\n"
    "V7gfXs9VhPs3eWAGq6bM0OJhXFti9GbOSFEArhMXfxt82t0CQQD5V1svuYW89m3k\n"
    "3vD3Jqo2owLGdtYxG31WCppE1jvqAbZXAVTmXCxz+ODRDi8In32KtVM6nUy/Nj8e\n"
    "IJuNc9ZnAkEA0PL391eoPepA3+QbBc5VDyB3xU3CvO/it+Ny7OQsv3WSya4a5Goc\n"
    "dv8/W/uBv3ZqTvqCUsjwDlAlv0F0gQtifwJAHgG8UJcEGEST3xpRZ3z4uRCPEfFV\n"
    "P52uTL+D50rc9QF1vyzC2eI321EVRTNux5viEOJXfNNXXB+cIvULo09QewJAGlNS\n"
    "XI5luw9Fhy/VG8EoRFSh4nDupSFQHj0A4MnKvYCRsulFqBuaZH+6OtuQOFAyCqtT\n"
    "Ohzo6dS9PMCBbjTB/wJAQIQo4fMaat7LTlt5fl7nYa514Fyg8MrqAnElhYwxagba\n"
    "8Qb9JF1ZVXLfPERHGvmRkdeBzvptjm3NZCtds/Yt8A==\n"
    "-----END RSA PRIVATE KEY-----\n";

} // namespace quillon::sim
