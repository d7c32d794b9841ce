// Signing out ends everything that runs for the signed-in account: what runs for it (a manual sync, auto-sync,
// the site settings store) says here how it ends, and `endAccountWork` ends it all at once.

const endings = new Set<() => void>();

/** Registers how something of the account ends at sign-out; the returned function takes that back. */
export function onSignOut(end: () => void): () => void {
	const entry = () => end();
	endings.add(entry);
	return () => endings.delete(entry);
}

/** Ends everything registered, in the order it was registered; one ending that fails does not stop the others. */
export function endAccountWork(): void {
	for (const end of [...endings]) {
		try {
			end();
		} catch (error) {
			console.error(error);
		}
	}
}
