// The floor's offset over the masked level, in dB, at each quality 0 to 10.
#pragma once

constexpr double psy_offsets_db[11] = {
    2.8, 1.2, -0.5, -1.3, -2.2, -4.6, -7.0, -9.2, -11.4, -16.0, -23.8,
};
