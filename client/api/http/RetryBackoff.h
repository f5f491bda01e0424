#pragma once

// The waits between the rounds of a service command that is asked for again
// after it failed: each wait twice the one before, up to a ceiling. A service
// that is down or refuses a client then hears from each client ever more
// rarely, never faster than the first wait, however long it stays so.
class RetryBackoff
{
public:
    RetryBackoff(int firstMs, int longestMs);

    // The wait before the next round, in milliseconds; the one after is longer.
    int next();
    // A round succeeded: the next failure waits the first wait again.
    void reset();

private:
    const int m_firstMs;
    const int m_longestMs;
    int m_nextMs;
};
