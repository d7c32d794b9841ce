// Direct access to the host's credential store for tests: what the modules stored, or a planted entry.
import { invoke } from '$lib/host/core';
import table from '../../host/permissions/main.json';

/**
 * Whether the permission table grants the credential commands. Suites that need the credential store run only
 * then; once the grant is there, a host without the service fails them.
 */
export const credentialStoreGranted = table.grants.some((grant) => grant.service === 'credentials');

export const readEntry = (name: string) => invoke<string | null>('plugin:credentials|get', { name });
export const writeEntry = (name: string, value: string) => invoke<void>('plugin:credentials|set', { name, value });
export const deleteEntry = (name: string) => invoke<void>('plugin:credentials|delete', { name });
