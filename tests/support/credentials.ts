// Direct access to the host's credential store for tests: what the modules stored, or a planted entry.
import { invoke } from '$lib/host/core';

export const readEntry = (name: string) => invoke<string | null>('plugin:credentials|get', { name });
export const writeEntry = (name: string, value: string) => invoke<void>('plugin:credentials|set', { name, value });
export const deleteEntry = (name: string) => invoke<void>('plugin:credentials|delete', { name });
