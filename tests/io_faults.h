// A twin of the audio I/O layer whose Nth call fails on purpose.
#pragma once

// Counting from 1 for each kind of call since the last reset; 0 never fails.
struct io_fault_plan {
    int fail_read;   // this read returns -1
    int short_read;  // this read returns one byte less than asked
    int fail_write;  // this write writes nothing and fails
    int fail_close;  // this close of an output file reports an error
};

void set_io_faults(const io_fault_plan& plan);
