// Dense matrix of values held as separately allocated rows: a shape of the
// entry points' interface, fenced in legacy/ (see legacy.hpp).
#ifndef MOSK_BASIC_MATRIX_HPP
#define MOSK_BASIC_MATRIX_HPP

#include <cstddef>
#include <new>

namespace mosk {

// rows[i][j] is element (i, j). Elements start uninitialised: every user
// writes what it later reads. The matrix is never copied; moving it hands the
// rows over and leaves the source owning nothing.
template <typename T>
class basic_matrix {
public:
    T** rows;
    unsigned long long row_count;
    unsigned long long column_count;

    basic_matrix(unsigned long long row_count_, unsigned long long column_count_)
        : rows(nullptr), row_count(row_count_), column_count(column_count_) {
        rows = new T*[row_count]();
        try {
            for (unsigned long long i = 0; i < row_count; ++i)
                rows[i] = new T[column_count];
        } catch (...) {
            release();
            throw;
        }
    }

    basic_matrix(const basic_matrix&) = delete;
    basic_matrix& operator=(const basic_matrix&) = delete;

    basic_matrix(basic_matrix&& other) noexcept
        : rows(other.rows), row_count(other.row_count), column_count(other.column_count) {
        other.rows = nullptr;
        other.row_count = 0;
        other.column_count = 0;
    }

    basic_matrix& operator=(basic_matrix&& other) noexcept {
        if (this != &other) {
            release();
            rows = other.rows;
            row_count = other.row_count;
            column_count = other.column_count;
            other.rows = nullptr;
            other.row_count = 0;
            other.column_count = 0;
        }
        return *this;
    }

    virtual ~basic_matrix() { release(); }

private:
    void release() noexcept {
        if (rows != nullptr) {
            for (unsigned long long i = 0; i < row_count; ++i)
                delete[] rows[i];
            delete[] rows;
            rows = nullptr;
        }
    }
};

}  // namespace mosk

#endif
