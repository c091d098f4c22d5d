/*
 * Implements the MEX functions the module calls, so that its entry points can run in an ordinary
 * process. Arrays and text blocks are entered in one registry when made and struck off when freed.
 * call_entry sets active_call, runs the entry and gathers its console text, commands and error;
 * the error functions return there with longjmp. It then compares the registry with a snapshot
 * taken beforehand to sort outputs from leaks. Only one call can run at a time.
 */
#include "hostless/hostless_mex.h"

#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

// The sizes and the stored data are separate: a sparse array holds as many values as its capacity,
// and a character array keeps its content in text with real left empty.
struct mxArray {
    enum class Kind { Double, Char, Logical };
    Kind kind = Kind::Double;
    bool complex = false;
    bool sparse = false;
    size_t rows = 0;
    size_t columns = 0;
    // Double data column by column (the non-zero values for a sparse array), and its
    // imaginary part for a complex array.
    std::vector<double> real;
    std::vector<double> imaginary;
    std::string text;
};

namespace {

// Everything this layer has handed out and not yet taken back: arrays and mxArrayToString
// blocks. Freeing what is not in it is a fault of the caller and stops the process, as it
// would corrupt a real host.
enum class Block { Array, Text };

class Registry {
public:
    void add(void* block, Block kind)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        blocks_[block] = kind;
    }
    // The kind has to match as well as the address, so mxFree on an array stops the process just
    // as an unknown pointer does.
    void remove(void* block, Block kind, const char* operation)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = blocks_.find(block);
        if (found == blocks_.end() || found->second != kind) {
            std::fprintf(stderr, "hostless MEX: %s of a block this layer did not hand out\n", operation);
            std::abort();
        }
        blocks_.erase(found);
    }
    bool contains(void* block)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return blocks_.count(block) != 0;
    }
    // A copy, so call_entry can free blocks while going through it; erasing from the live map
    // would invalidate its iterator.
    std::unordered_map<void*, Block> snapshot()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return blocks_;
    }
    size_t size()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return blocks_.size();
    }

private:
    std::mutex mutex_;
    std::unordered_map<void*, Block> blocks_;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

// The call in progress: where mexErrMsgTxt jumps back to and what the call printed.
struct ActiveCall {
    std::jmp_buf return_point;
    std::string error;
    std::string identifier;
    std::string console;
    std::vector<hostless::CallResult::Evaluation> evaluations;
};

// Formats in two passes: the first measures, the second writes. The first pass uses up its
// va_list, hence the copy. For "p%d" and 12 the length is 3, the buffer 4 with the terminator, and
// the result is cut back to 3. A format error gives an empty string.
std::string formatted(const char* format, va_list arguments)
{
    va_list measuring;
    va_copy(measuring, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    if (length < 0)
        return "";
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, arguments);
    text.resize(static_cast<size_t>(length));
    return text;
}

// Null outside a call. call_entry sets and clears it; printing and the error functions look here
// to decide where their text goes.
ActiveCall* active_call = nullptr;

mxArray* register_array(mxArray* array)
{
    registry().add(array, Block::Array);
    return array;
}

}  // namespace

extern "C" {

mxArray* mxCreateDoubleMatrix(mwSize rows, mwSize columns, mxComplexity complexity)
{
    auto* array = new mxArray;
    array->rows = rows;
    array->columns = columns;
    array->complex = complexity == mxCOMPLEX;
    array->real.assign(rows * columns, 0.0);
    if (array->complex)
        array->imaginary.assign(rows * columns, 0.0);
    return register_array(array);
}

mxArray* mxCreateSparse(mwSize rows, mwSize columns, mwSize nonzero_capacity, mxComplexity complexity)
{
    auto* array = new mxArray;
    array->rows = rows;
    array->columns = columns;
    array->sparse = true;
    array->complex = complexity == mxCOMPLEX;
    array->real.assign(nonzero_capacity, 0.0);
    if (array->complex)
        array->imaginary.assign(nonzero_capacity, 0.0);
    return register_array(array);
}

mxArray* mxCreateLogicalMatrix(mwSize rows, mwSize columns)
{
    auto* array = new mxArray;
    array->kind = mxArray::Kind::Logical;
    array->rows = rows;
    array->columns = columns;
    array->real.assign(rows * columns, 0.0);
    return register_array(array);
}

// Null counts as empty. An empty string is 0 by 0, and "bunny.off" is 1 by 9.
mxArray* mxCreateString(const char* text)
{
    auto* array = new mxArray;
    array->kind = mxArray::Kind::Char;
    array->text = text != nullptr ? text : "";
    array->rows = array->text.empty() ? 0 : 1;
    array->columns = array->text.size();
    return register_array(array);
}

void mxDestroyArray(mxArray* array)
{
    if (array == nullptr)
        return;
    registry().remove(array, Block::Array, "mxDestroyArray");
    delete array;
}

size_t mxGetM(const mxArray* array)
{
    return array->rows;
}

size_t mxGetN(const mxArray* array)
{
    return array->columns;
}

bool mxIsChar(const mxArray* array)
{
    return array->kind == mxArray::Kind::Char;
}

bool mxIsDouble(const mxArray* array)
{
    return array->kind == mxArray::Kind::Double;
}

bool mxIsComplex(const mxArray* array)
{
    return array->complex;
}

bool mxIsSparse(const mxArray* array)
{
    return array->sparse;
}

bool mxIsEmpty(const mxArray* array)
{
    return array->rows == 0 || array->columns == 0;
}

bool mxIsLogical(const mxArray* array)
{
    return array->kind == mxArray::Kind::Logical;
}

double mxGetScalar(const mxArray* array)
{
    // A character array gives the code of its first character: "20" gives 50. The cast through
    // unsigned char keeps bytes above 127 from turning negative.
    if (array->kind == mxArray::Kind::Char)
        return array->text.empty() ? 0.0 : static_cast<double>(static_cast<unsigned char>(array->text[0]));
    return array->real.empty() ? 0.0 : array->real[0];
}

double* mxGetPr(const mxArray* array)
{
    // Null for logical, character and empty arrays, so a caller has to check the type and size
    // before reading.
    if (array->kind != mxArray::Kind::Double || mxIsEmpty(array) || array->real.empty())
        return nullptr;
    return const_cast<double*>(array->real.data());
}

char* mxArrayToString(const mxArray* array)
{
    if (array == nullptr || array->kind != mxArray::Kind::Char)
        return nullptr;
    // malloc to match the free in mxFree; the extra byte holds the terminator. The caller owns the
    // block, and one it forgets shows up as a leak.
    auto* block = static_cast<char*>(std::malloc(array->text.size() + 1));
    if (block == nullptr)
        return nullptr;
    std::memcpy(block, array->text.c_str(), array->text.size() + 1);
    registry().add(block, Block::Text);
    return block;
}

void mxFree(void* block)
{
    if (block == nullptr)
        return;
    registry().remove(block, Block::Text, "mxFree");
    std::free(block);
}

int mexPrintf(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const std::string text = formatted(format, arguments);
    va_end(arguments);
    if (active_call != nullptr)
        active_call->console += text;
    else
        std::fputs(text.c_str(), stdout);
    return static_cast<int>(text.size());
}

int mexEvalString(const char* command)
{
    // The command is not run, only noted together with the console length at that moment, which
    // tells what had been printed before it.
    if (active_call != nullptr)
        active_call->evaluations.push_back({command != nullptr ? command : "", active_call->console.size()});
    return 0;
}

void mexErrMsgTxt(const char* message)
{
    if (active_call == nullptr) {
        std::fprintf(stderr, "hostless MEX: mexErrMsgTxt outside a call: %s\n", message);
        std::abort();
    }
    // Copied into the call's state before the jump, since message may lie in a frame that the jump
    // abandons. The identifier stays empty here. longjmp runs no destructors, so frames between
    // here and call_entry must hold no object that needs one.
    active_call->error = message != nullptr ? message : "";
    std::longjmp(active_call->return_point, 1);
}

void mexErrMsgIdAndTxt(const char* identifier, const char* format, ...)
{
    if (active_call == nullptr) {
        std::fprintf(stderr, "hostless MEX: mexErrMsgIdAndTxt outside a call: %s\n", identifier);
        std::abort();
    }
    // No object of this frame may be alive at the jump: nothing would destroy it.
    va_list arguments;
    va_start(arguments, format);
    active_call->error = formatted(format, arguments);
    va_end(arguments);
    active_call->identifier = identifier != nullptr ? identifier : "";
    std::longjmp(active_call->return_point, 1);
}

}  // extern "C"

namespace hostless {

ArrayPtr text(const std::string& content)
{
    return ArrayPtr(mxCreateString(content.c_str()));
}

// Values fill column by column. Extra ones are ignored and missing ones stay 0: matrix(2, 2, {1,
// 2, 3}) has columns 1, 2 and 3, 0.
ArrayPtr matrix(size_t rows, size_t columns, const std::vector<double>& values)
{
    ArrayPtr array(mxCreateDoubleMatrix(rows, columns, mxREAL));
    for (size_t i = 0; i < rows * columns && i < values.size(); ++i)
        array->real[i] = values[i];
    return array;
}

ArrayPtr row(const std::vector<double>& values)
{
    return values.empty() ? matrix(0, 0, {}) : matrix(1, values.size(), values);
}

ArrayPtr logical(bool value)
{
    ArrayPtr array(mxCreateLogicalMatrix(1, 1));
    array->real[0] = value ? 1.0 : 0.0;
    return array;
}

Shape shape(const mxArray* array)
{
    return {mxGetM(array), mxGetN(array)};
}

std::vector<double> values(const mxArray* array)
{
    if (array->kind != mxArray::Kind::Double || array->sparse)
        return {};
    return array->real;
}

namespace {

using Entry = void (*)(int, mxArray*[], int, const mxArray*[]);

CallResult call_entry(Entry entry, int nlhs, const std::vector<const mxArray*>& inputs)
{
    if (active_call != nullptr) {
        std::fprintf(stderr, "hostless MEX: a call was made while another one runs\n");
        std::abort();
    }
    CallResult result;
    // Blocks alive before the call, the inputs among them, belong to the caller and count neither
    // as outputs nor as leaks.
    const std::unordered_map<void*, Block> before = registry().snapshot();
    std::streambuf* const out_buffer = std::cout.rdbuf();
    std::streambuf* const err_buffer = std::cerr.rdbuf();

    // Kept off this frame's locals: after longjmp only memory reached through a pointer that
    // did not change since setjmp is reliable.
    const auto state = std::make_unique<ActiveCall>();
    // At least one slot even for nlhs of 0, because a MEX function may set its first output then
    // too.
    const auto slots = std::make_unique<std::vector<mxArray*>>(static_cast<size_t>(nlhs > 0 ? nlhs : 1), nullptr);
    const auto arguments = std::make_unique<std::vector<const mxArray*>>(inputs);

    active_call = state.get();
    // setjmp returns 0 on the first pass and the entry runs; an error function jumps back here
    // with 1 and the call counts as failed.
    if (setjmp(state->return_point) == 0)
        entry(nlhs, slots->data(), static_cast<int>(arguments->size()), arguments->data());
    else
        result.failed = true;
    active_call = nullptr;

    result.error = state->error;
    result.identifier = state->identifier;
    result.console = state->console;
    result.evaluations = state->evaluations;
    result.console_restored = std::cout.rdbuf() == out_buffer && std::cerr.rdbuf() == err_buffer;
    if (!result.console_restored) {
        // The buffer the streams were left with may be gone: give them theirs back.
        std::cout.rdbuf(out_buffer);
        std::cerr.rdbuf(err_buffer);
    }

    std::unordered_set<void*> handed_over;
    for (mxArray* slot : *slots) {
        // A slot left null, filled with an array from before the call or with an unregistered
        // pointer becomes a null output, which keeps the other outputs at their positions. After a
        // failure outputs stays empty.
        if (slot == nullptr || before.count(slot) != 0 || !registry().contains(slot)) {
            if (!result.failed)
                result.outputs.emplace_back(nullptr);
            continue;
        }
        handed_over.insert(slot);
        // Outputs set before an error are destroyed here and not counted as leaks.
        if (result.failed)
            mxDestroyArray(slot);
        else
            result.outputs.emplace_back(slot);
    }

    // What the call made and kept for itself: counted, then freed as a host would.
    for (const auto& [block, kind] : registry().snapshot()) {
        if (before.count(block) != 0 || handed_over.count(block) != 0)
            continue;
        ++result.leaked_allocations;
        if (kind == Block::Array)
            mxDestroyArray(static_cast<mxArray*>(block));
        else
            mxFree(block);
    }
    return result;
}

}  // namespace

CallResult call(int nlhs, const std::vector<const mxArray*>& inputs)
{
    return call_entry(mexFunction, nlhs, inputs);
}

CallResult call_mesh(int nlhs, const std::vector<const mxArray*>& inputs)
{
    return call_entry(mesh_mexFunction, nlhs, inputs);
}

size_t live_allocations()
{
    return registry().size();
}

}  // namespace hostless
