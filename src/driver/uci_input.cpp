// UCI mode's input: standard input read with read() on descriptor 0 (never
// through the stdio stream, which the console read unbuffered), cut into
// lines and queued, so that the command loop and a running search take
// their lines from one queue in the order they arrived.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "driver/driver.h"

bool uciInputEnded;

namespace {

// Room for the lines that arrive while a search runs; a front end waits for
// "bestmove" before it sends the next position, so this is never close to
// full in a game.
constexpr int QUEUE_SIZE = 2 * UCI_LINE_SIZE;
constexpr int CHUNK_SIZE = 4096;
// A descriptor that fails this many reads in a row is treated as ended, so
// a broken input cannot spin the loop for ever.
constexpr int MAX_READ_ERRORS = 100;

// Complete lines, each ended by a NUL, oldest first.
char Queue[QUEUE_SIZE];
int queueLength;
// Bytes of the queue that the running search has looked through.
int scanned;
bool scanEnded;
// The line being read, and whether the rest of it is dropped.
char Partial[UCI_LINE_SIZE];
int partialLength;
bool partialCut;
int readErrors;

void removeQueued(int offset, int length) {
    memmove(Queue + offset, Queue + offset + length, (size_t)(queueLength - offset - length));
    queueLength -= length;
}

void queuePartial() {
    if (partialLength > 0 && Partial[partialLength - 1] == '\r') partialLength--;
    if (queueLength + partialLength + 1 > QUEUE_SIZE) {
        printf("info string input line dropped: %d bytes of lines are waiting\n", queueLength);
        return;
    }
    memcpy(Queue + queueLength, Partial, (size_t)partialLength);
    queueLength += partialLength;
    Queue[queueLength++] = '\0';
}

} // namespace

void feedUciInput(const char *bytes, int count) {
    for (int i = 0; i < count; i++) {
        char c = bytes[i];
        if (c == '\n') {
            queuePartial();
            partialLength = 0;
            partialCut = false;
        } else if (c == '\0') {
            partialCut = true;
        } else if (!partialCut && partialLength < UCI_LINE_SIZE - 1) {
            Partial[partialLength++] = c;
        }
    }
}

void feedUciEnd() { uciInputEnded = true; }

static void readFailed() {
    printf("info string input error: %s\n", strerror(errno));
    if (++readErrors >= MAX_READ_ERRORS) uciInputEnded = true;
}

void readUciInput(int waitMillis) {
    if (uciInputEnded) return;
    pollfd input = {0, POLLIN, 0};
    int ready = poll(&input, 1, waitMillis);
    if (ready == 0 || (ready < 0 && errno == EINTR)) return;
    if (ready < 0) {
        readFailed();
        return;
    }
    char chunk[CHUNK_SIZE];
    ssize_t n = read(0, chunk, sizeof chunk);
    if (n > 0) {
        readErrors = 0;
        feedUciInput(chunk, (int)n);
    } else if (n == 0) {
        uciInputEnded = true;
    } else if (errno != EINTR && errno != EAGAIN) {
        readFailed();
    }
}

bool nextUciLine(char *line) {
    while (queueLength == 0) {
        if (uciInputEnded) return false;
        readUciInput(-1);
    }
    int length = (int)strlen(Queue) + 1;
    memcpy(line, Queue, (size_t)length);
    removeQueued(0, length);
    return true;
}

void scanQueuedLines(QueueScan (*answer)(const char *line)) {
    while (!scanEnded && scanned < queueLength) {
        int length = (int)strlen(Queue + scanned) + 1;
        QueueScan verdict = answer(Queue + scanned);
        if (verdict == SCAN_KEEP)
            scanned += length;
        else
            removeQueued(scanned, length);
        if (verdict == SCAN_STOP) scanEnded = true;
    }
}

bool uciLinesQueued() { return queueLength > 0; }

void restartQueueScan() {
    scanned = 0;
    scanEnded = false;
}

void resetUciInput() {
    queueLength = 0;
    partialLength = 0;
    partialCut = false;
    readErrors = 0;
    uciInputEnded = false;
    restartQueueScan();
}
