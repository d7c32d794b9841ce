// Direct access to the host's credential store for tests: what the modules stored, or a planted entry.
export {
	deleteCredential as deleteEntry,
	getCredential as readEntry,
	setCredential as writeEntry
} from '$lib/host/credentials';
