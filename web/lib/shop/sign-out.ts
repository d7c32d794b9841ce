// Signing out ends everything that runs for the signed-in account: what runs for it (a manual sync, auto-sync,
// the site settings store) says here how it ends, and `endAccountWork` ends it all at once. A step that waits on a
// service (a site list, a token lookup) holds the account's signal from before it waited and asks it before it
// stores anything.

const endings = new Set<() => void>();
let account = new AbortController();

/** Registers how something of the account ends at sign-out; the returned function takes that back. */
export function onSignOut(end: () => void): () => void {
	const entry = () => end();
	endings.add(entry);
	return () => endings.delete(entry);
}

/** Aborted at the next sign-out: taken before a step waits, it tells whether the account it started for is gone. */
export function accountSignal(): AbortSignal {
	return account.signal;
}

/**
 * Ends everything registered, in the order it was registered; one ending that fails does not stop the others.
 * The signal handed out so far is aborted first; later steps get a fresh one.
 */
export function endAccountWork(): void {
	const ended = account;
	account = new AbortController();
	ended.abort();
	for (const end of [...endings]) {
		try {
			end();
		} catch (error) {
			console.error(error);
		}
	}
}
