/**
 * How long a test's wait on another process gives up: far beyond what a loaded machine needs, and within a test's
 * own time-out. Every wait ends as soon as what it waits for happens; this only bounds a wait for what never comes.
 */
export const WAIT_MS = 45_000;
