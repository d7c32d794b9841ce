// Direct access to the host's credential store for tests: what the modules stored, or a planted entry.
import table from '../../host/permissions/main.json';

export {
	deleteCredential as deleteEntry,
	getCredential as readEntry,
	setCredential as writeEntry
} from '$lib/host/credentials';

/**
 * Whether the permission table grants the credential commands. Suites that need the credential store run only
 * then; once the grant is there, a host without the service fails them.
 */
export const credentialStoreGranted = table.grants.some((grant) => grant.service === 'credentials');
