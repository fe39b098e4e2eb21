-- A sign-up waiting for its code keeps its password with that code, not on the account: the code
-- confirms the account with the password it was sent for, so a later sign-up of the same address
-- never replaces an earlier one's. Accounts not yet confirmed give theirs to their pending code.

ALTER TABLE codigos ADD COLUMN senha_hash text;

UPDATE codigos k SET senha_hash = c.senha_hash FROM contas c
    WHERE k.conta = c.id AND NOT c.confirmado AND c.senha_hash IS NOT NULL AND NOT k.usado
    AND k.tipo = 'signup';
UPDATE contas SET senha_hash = NULL WHERE NOT confirmado;
